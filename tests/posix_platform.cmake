if(NOT WIN32)
  quorvex_add_test(posix_platform_test SOURCES posix_platform_test.cpp LIBS platform_components platform_os platform_runtime)
endif()
