quorvex_add_test(peimage_test SOURCES peimage_test.cpp LIBS peimage platform_runtime)
