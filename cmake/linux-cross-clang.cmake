# What the Linux cross toolchain files share: clang for the processor that
# the including file sets in CMAKE_SYSTEM_PROCESSOR, Debian's cross
# libraries and binutils for it (libc6-dev-<arch>-cross,
# libstdc++-12-dev-<arch>-cross, binutils-<triplet>), and qemu-user to run
# what it builds. Debian's triplet and qemu's program are both named after
# the processor: <processor>-linux-gnu and qemu-<processor>.
#
# clang, not Debian's cross GCC: g++-<triplet> conflicts with g++-multilib,
# which the 32-bit x86 build needs on the same machine, while clang and the
# cross libraries install beside it. clang finds the cross libraries'
# startup files and libstdc++ under /usr/lib/gcc-cross/<triplet> by itself.

set(CMAKE_SYSTEM_NAME Linux)
set(KELVORAN_CROSS_TRIPLET ${CMAKE_SYSTEM_PROCESSOR}-linux-gnu)
set(KELVORAN_CROSS_SYSROOT /usr/${KELVORAN_CROSS_TRIPLET})

set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET ${KELVORAN_CROSS_TRIPLET})
set(CMAKE_CXX_COMPILER_TARGET ${KELVORAN_CROSS_TRIPLET})

# The target's binutils: the build machine's own read x86 files alone.
# Link-time optimisation goes through the linker's LLVM plugin, which reads
# clang's bitcode objects in any of the three.
foreach(tool AR RANLIB NM OBJDUMP OBJCOPY READELF STRIP)
  string(TOLOWER ${tool} name)
  find_program(CMAKE_${tool} ${KELVORAN_CROSS_TRIPLET}-${name} REQUIRED)
endforeach()
find_program(CMAKE_LINKER ${KELVORAN_CROSS_TRIPLET}-ld REQUIRED)

# Headers and libraries come from the cross sysroot and the target's
# multiarch folders only; programs that run during the build from the
# build machine.
set(CMAKE_FIND_ROOT_PATH ${KELVORAN_CROSS_SYSROOT})
set(CMAKE_LIBRARY_ARCHITECTURE ${KELVORAN_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config answers for the target: its multiarch folder (where
# Debian's <package>:<arch> development packages put their .pc files),
# never the build machine's.
set(ENV{PKG_CONFIG_LIBDIR}
    /usr/lib/${KELVORAN_CROSS_TRIPLET}/pkgconfig:/usr/share/pkgconfig)

# qemu-user runs the tests and every other program of the target, with the
# cross sysroot as the root in which it finds the dynamic loader, and its
# library folder searched first: the machine's /etc/ld.so.cache, which qemu
# falls back to, lists the target's multiarch libraries too where they are
# installed (the arm64 release needs libedit's), and a C library other than
# the one its dynamic loader came with hangs the first program that starts
# a thread.
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(KELVORAN_QEMU qemu-${CMAKE_SYSTEM_PROCESSOR} REQUIRED)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KELVORAN_QEMU}
      -L ${KELVORAN_CROSS_SYSROOT}
      -E LD_LIBRARY_PATH=${KELVORAN_CROSS_SYSROOT}/lib)
endif()
