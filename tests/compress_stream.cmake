quorvex_add_test(compress_stream_test
    SOURCES compress_stream_test.cpp
    LIBS filesrc lzrw1kh platform_components platform_os platform_runtime)

if(TARGET formtool AND NOT CMAKE_CROSSCOMPILING)
  add_test(NAME formtool_codec_test
      COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/formtool_codec_test.sh $<TARGET_FILE:formtool>)
endif()
