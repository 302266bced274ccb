# Shared by the MinGW-w64 toolchain files, which set SORVEL_MINGW_TRIPLE and
# CMAKE_SYSTEM_PROCESSOR before including this one.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${SORVEL_MINGW_TRIPLE}-gcc-win32)
set(CMAKE_CXX_COMPILER ${SORVEL_MINGW_TRIPLE}-g++-win32)
set(CMAKE_RC_COMPILER ${SORVEL_MINGW_TRIPLE}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${SORVEL_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# No link time in the programs' headers: the same sources give the same files.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-Wl,--no-insert-timestamp")
# SSE2 arithmetic, as on x86-64: the 32-bit default, x87, keeps 80-bit
# intermediates, which may round a sample differently from the Linux
# program. libsoxr, cross-built with this file, gets them too.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
