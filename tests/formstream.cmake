quorvex_add_test(component_test SOURCES component_test.cpp LIBS platform)
quorvex_add_test(formstream_test SOURCES formstream_test.cpp LIBS formstream platform)
