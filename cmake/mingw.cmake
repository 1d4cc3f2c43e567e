# The parts shared by the MinGW-w64 toolchain files; they set
# QUORVEX_MINGW_TRIPLET and QUORVEX_MINGW_PROCESSOR first.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${QUORVEX_MINGW_PROCESSOR})

# The posix thread model: GoogleTest needs std::mutex, which the win32 model
# of GCC 12 lacks. winpthread is linked statically like the rest.
set(CMAKE_C_COMPILER ${QUORVEX_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUORVEX_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${QUORVEX_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${QUORVEX_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One file to copy: no libgcc, libstdc++ or winpthread DLLs beside it, so the
# program imports only system DLLs. DLLs too: the i686 libgcc is a DLL of its
# own (libgcc_s_dw2-1.dll), which no Windows system has.
# No link time in the PE header either: two builds of the same sources give
# the same bytes, so that a shipped exe can be checked against its sources.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++ -Wl,--no-insert-timestamp")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# A release carries no symbol table and no debugging information (of the
# run-time libraries linked in; the sources are built without): 40% of the
# file otherwise. The file then also ends on its file alignment, as a signer
# and every checksum tool expect.
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-s")

# ctest (and CMake itself) run the built programs under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-exec.sh)
