# The libraries every fuzz target links, read both where the libFuzzer
# targets are built (fuzz/CMakeLists.txt) and where their replays are
# (fuzz/replay.cmake), so that a target links the same in both.
set(quorvex_fuzz_libs lzrw1kh compressstream filesrc formstream peimage platform_components platform_os platform_runtime)
