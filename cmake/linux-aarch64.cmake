# Cross-compiling for 64-bit ARM Linux (aarch64) with clang and Debian's
# cross libraries. Programs that CMake or ctest runs go through
# qemu-aarch64.

set(CMAKE_SYSTEM_PROCESSOR aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross-clang.cmake)
