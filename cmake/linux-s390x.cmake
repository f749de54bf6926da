# Cross-compiling for Linux on s390x, a big-endian machine, with clang
# and Debian's cross libraries. Programs that CMake or ctest runs go
# through qemu-s390x.

set(CMAKE_SYSTEM_PROCESSOR s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross-clang.cmake)
