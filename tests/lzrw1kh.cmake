quorvex_add_test(lzrw1kh_test SOURCES lzrw1kh_test.cpp LIBS lzrw1kh platform_runtime)

# The fuzz inputs kept in the tree replay in every ordinary test run.
include(${PROJECT_SOURCE_DIR}/fuzz/replay.cmake)
