quorvex_add_test(component_test SOURCES component_test.cpp LIBS platform_components platform_os platform_runtime)
quorvex_add_test(formstream_test SOURCES formstream_test.cpp LIBS formstream platform_components platform_os platform_runtime)

if(TARGET formtool AND NOT CMAKE_CROSSCOMPILING)
  add_test(NAME formtool_dump_test
      COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/formtool_dump_test.sh $<TARGET_FILE:formtool>)
endif()
