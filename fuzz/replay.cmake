# Builds each fuzz/<name>_fuzz.cpp with replay_main.cpp as the ordinary
# executable <name>-replay, with any compiler, and registers the test
# fuzz-replay-<name>, which feeds it fuzz/corpus/<name>/ and fuzz/crashes/<name>/.
set(quorvex_fuzz_dir ${CMAKE_CURRENT_LIST_DIR})
include(${quorvex_fuzz_dir}/libraries.cmake)
file(GLOB quorvex_fuzz_sources CONFIGURE_DEPENDS ${quorvex_fuzz_dir}/*_fuzz.cpp)
foreach(source ${quorvex_fuzz_sources})
  get_filename_component(stem ${source} NAME_WE)
  string(REGEX REPLACE "_fuzz$" "" name ${stem})
  add_executable(${name}-replay ${source} ${quorvex_fuzz_dir}/replay_main.cpp)
  target_link_libraries(${name}-replay PRIVATE ${quorvex_fuzz_libs})
  add_test(NAME fuzz-replay-${name}
           COMMAND ${name}-replay ${quorvex_fuzz_dir}/corpus/${name}
                   ${quorvex_fuzz_dir}/crashes/${name})
endforeach()

# The targets' check itself (a death test, where processes fork).
if(NOT WIN32)
  quorvex_add_test(fuzz_check_test SOURCES ${quorvex_fuzz_dir}/fuzz_check_test.cpp)
endif()
