# Cross-builds a 64-bit Windows console program with MinGW-w64 (Debian
# package g++-mingw-w64-x86-64). The program shipped is the 32-bit one; this
# build runs the same sources under a 64-bit Wine where 32-bit code cannot run.
set(SORVEL_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
