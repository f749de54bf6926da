# Cross-compiling for 32-bit Windows with the MinGW-w64 GCC (i686) of a
# Linux machine. Programs that CMake or ctest runs go through 32-bit wine.

set(CMAKE_SYSTEM_PROCESSOR x86)
set(KELVORAN_MINGW_PREFIX i686-w64-mingw32)
# /usr/lib/wine/wine is the 32-bit loader of Debian's wine32 package.
set(KELVORAN_WINE_NAMES wine)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
