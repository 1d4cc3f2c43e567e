# The same sources for 64-bit Windows. Not a product: it lets the Windows
# tests run under a 64-bit Wine on machines that cannot run 32-bit programs
# (see doc/win32.md).
set(QUORVEX_MINGW_TRIPLET x86_64-w64-mingw32)
set(QUORVEX_MINGW_PROCESSOR AMD64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)
