quorvex_add_test(component_test SOURCES component_test.cpp LIBS platform)
quorvex_add_test(formstream_test SOURCES formstream_test.cpp LIBS formstream platform)

if(TARGET formtool AND NOT CMAKE_CROSSCOMPILING)
  add_test(NAME formtool_dump_test
      COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/formtool_dump_test.sh $<TARGET_FILE:formtool>)
endif()
