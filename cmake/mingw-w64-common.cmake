# What both MinGW-w64 toolchain files share. The including file sets
# KELVORAN_MINGW_PREFIX (the target triplet) and KELVORAN_WINE_NAMES (the
# wine loaders that can run its executables, the preferred one first).

set(CMAKE_SYSTEM_NAME Windows)

# The posix thread model: GoogleTest needs std::mutex, which the win32
# model's libstdc++ of GCC 12 lacks. The library itself starts no threads.
set(CMAKE_C_COMPILER ${KELVORAN_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KELVORAN_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${KELVORAN_MINGW_PREFIX}-windres)

# Headers and libraries come from the cross sysroot only; programs that run
# during the build (none yet) from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${KELVORAN_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every executable carries its own libgcc, libstdc++ and winpthread, so that
# it runs under wine with nothing beside it but the DLL under test.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# wine runs the test executables. Debian keeps its loaders out of PATH, in
# /usr/lib/wine; the wine wrapper is the fallback.
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(KELVORAN_WINE NAMES ${KELVORAN_WINE_NAMES} wine
               HINTS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
  if(KELVORAN_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${KELVORAN_WINE})
  endif()
endif()
