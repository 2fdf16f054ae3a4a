gridora_test_binary(test_qg_pure plain_main SOURCES test_qg_pure.cpp LIBS querygrid_core)
gridora_tests(test_qg_pure)

gridora_test_binary(test_querygrid gtk_main
  SOURCES test_qg_window.cpp test_qg_load.cpp test_qg_edit.cpp test_qg_save.cpp test_qg_programs.cpp
          test_qg_support.cpp test_qg_cluster.cpp test_qg_unsaved.cpp test_qg_round_trips.cpp
          test_qg_conflict.cpp test_qg_lock_wait.cpp test_qg_keys.cpp test_qg_cancel.cpp
          test_qg_tools.cpp test_qg_merge_random.cpp
  LIBS gridora_shell querygrid_core)
gridora_tests(test_querygrid)
