quorvex_add_test(compress_stream_test
    SOURCES compress_stream_test.cpp
    LIBS filesrc lzrw1kh platform)
