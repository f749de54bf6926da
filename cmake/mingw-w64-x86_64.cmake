# Cross-compiling for 64-bit Windows with the MinGW-w64 GCC of a Linux
# machine. Programs that CMake or ctest runs go through wine64.

set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(KELVORAN_MINGW_PREFIX x86_64-w64-mingw32)
set(KELVORAN_WINE_NAMES wine64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
