# Builds for finding faults rather than for shipping (Makefile: `make test`
# runs a sanitized build and an instrumented one (`make coverage`) beside the
# release one). Both apply to every target of the tree.

if(QUORVEX_SANITIZE AND QUORVEX_FUZZ)
  message(FATAL_ERROR "QUORVEX_SANITIZE and QUORVEX_FUZZ are separate builds: fuzz/ sets its own sanitizers")
endif()

if(QUORVEX_SANITIZE)
  # No recovery: the first report ends the process, so a fault cannot pass
  # for a test that merely printed something on standard error.
  set(sanitize -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  # -O1 keeps the run quick; a Debug build type keeps the asserts.
  add_compile_options(${sanitize} -g -O1)
  add_link_options(${sanitize})
  # Every executable carries its sanitizer settings: the end-to-end tests
  # start the installers with an environment of their own making, so
  # ASAN_OPTIONS would not reach them. Set up before any target exists.
  add_library(quorvex_sanitizer_options OBJECT ${CMAKE_CURRENT_LIST_DIR}/sanitizer_options.cpp)
  link_libraries("$<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:quorvex_sanitizer_options>")
endif()

if(QUORVEX_COVERAGE)
  # scripts/coverage-report.py reads gcov's data.
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    message(FATAL_ERROR "QUORVEX_COVERAGE needs g++ (gcov's data)")
  endif()
  # Every executable gives up the counts it could not write (see the source);
  # made before the switch, so that its own lines count nowhere.
  add_library(quorvex_coverage_data OBJECT ${CMAKE_CURRENT_LIST_DIR}/coverage_data.cpp)
  target_compile_definitions(quorvex_coverage_data PRIVATE
      QUORVEX_COVERAGE_DATA_DIR="${CMAKE_BINARY_DIR}")
  link_libraries("$<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:quorvex_coverage_data>")
  add_compile_options(--coverage)
  add_link_options(--coverage)
endif()
