# The Win32 backend's tests, and the demo program that proves the Wine
# harness (scripts/wine-run.sh). Cross builds only.
if(WIN32)
  enable_language(RC)

  # A library the process hardening must keep from loading by bare name; it
  # stands beside the test program.
  add_library(quorvex_planted SHARED win32/planted_dll.cpp)
  set_target_properties(quorvex_planted PROPERTIES PREFIX "" OUTPUT_NAME quorvex_planted
      RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})

  quorvex_add_test(win32_platform_test
      SOURCES win32/files_test.cpp win32/ui_test.cpp win32/test_resources.rc
      LIBS platform_components platform_os platform_runtime)
  add_dependencies(win32_platform_test quorvex_planted)
  # A message box nobody answers would block for good.
  set_tests_properties(win32_platform_test PROPERTIES TIMEOUT 120)

  add_executable(demo_box win32/demo_box.cpp)
  add_test(NAME wine_harness_demo_box
      COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/win32/harness_test.sh $<TARGET_FILE:demo_box>)
  set_tests_properties(wine_harness_demo_box PROPERTIES TIMEOUT 300)
endif()
