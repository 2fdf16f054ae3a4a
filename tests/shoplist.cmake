gridora_test_binary(test_shoplist_memory gtk_main
  SOURCES test_sl_memory.cpp test_sl_support.cpp ${PROJECT_SOURCE_DIR}/shoplist/memory.cpp
  LIBS shoplist_core)
gridora_tests(test_shoplist_memory)

gridora_test_binary(test_shoplist_live gtk_main
  SOURCES test_sl_live.cpp test_sl_outcome.cpp test_sl_support.cpp test_sl_round_trips.cpp
          test_sl_busy.cpp test_sl_cluster.cpp
          ${PROJECT_SOURCE_DIR}/shoplist/live.cpp
  LIBS shoplist_core)
gridora_tests(test_shoplist_live)
