gridora_test_binary(test_pg_pure plain_main SOURCES test_pg_statements.cpp LIBS productgrid_core)
gridora_tests(test_pg_pure)

gridora_test_binary(test_productgrid gtk_main
  SOURCES test_pg_load.cpp test_pg_grid.cpp test_pg_save.cpp test_pg_programs.cpp
          test_pg_support.cpp test_pg_cluster.cpp test_pg_unsaved.cpp test_pg_others.cpp test_pg_round_trips.cpp
          test_pg_keys.cpp test_pg_busy.cpp test_pg_cancel.cpp test_pg_merge.cpp
          test_pg_tools.cpp test_pg_merge_random.cpp
  LIBS gridora_shell productgrid_core)
gridora_tests(test_productgrid)
