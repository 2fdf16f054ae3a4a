gridora_test_binary(test_shoplist_memory gtk_main
  SOURCES test_sl_memory.cpp test_sl_support.cpp LIBS shoplist_memory shoplist_core)
gridora_tests(test_shoplist_memory)

gridora_test_binary(test_shoplist_live gtk_main
  SOURCES test_sl_live.cpp test_sl_support.cpp LIBS shoplist_live shoplist_core)
gridora_tests(test_shoplist_live)
