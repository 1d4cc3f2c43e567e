quorvex_add_test(file_source_test
    SOURCES file_source_test.cpp
    LIBS filesrc formstream lzrw1kh platform_components platform_os platform_runtime)

# The installer's form drives the POSIX terminal boxes, and its round trip
# runs samplegen and formtool as a user would.
if(NOT WIN32)
  quorvex_add_test(unit1_test SOURCES unit1_test.cpp LIBS quorvex_form formstream lzrw1kh platform_components platform_os platform_runtime)
  add_dependencies(unit1_test formtool samplegen)
  target_compile_definitions(unit1_test PRIVATE
      FORMTOOL="$<TARGET_FILE:formtool>" SAMPLEGEN="$<TARGET_FILE:samplegen>")
endif()
