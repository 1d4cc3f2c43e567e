# formtool end to end on the inputs and outputs that the real world hands it:
# files without a size, failures that must keep what was there, and
# descriptions that must not reach outside themselves.
if(TARGET formtool AND NOT CMAKE_CROSSCOMPILING)
  foreach(script formtool_input_test formtool_output_test formtool_extract_test)
    add_test(NAME ${script}
        COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/${script}.sh $<TARGET_FILE:formtool>)
  endforeach()
  add_test(NAME formtool_installer_test
      COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/formtool_installer_test.sh $<TARGET_FILE:formtool>
              ${PROJECT_SOURCE_DIR}/fuzz/corpus/pe_image)
endif()
