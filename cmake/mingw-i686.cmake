# Cross build for 32-bit Windows, the system the installer is made for:
#   cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake
set(QUORVEX_MINGW_TRIPLET i686-w64-mingw32)
set(QUORVEX_MINGW_PROCESSOR x86)
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)
