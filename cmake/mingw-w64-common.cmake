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
#
# Debian's loaders start without wine's preloader, so nothing keeps the
# kernel from putting the loader's heap (placed at random in the gigabyte
# above the loader) over the address where wine maps its shared user data.
# Such a process ends at once with status 1, printing only "failed to map
# the shared user data" (and not even that under WINEDEBUG=-all): about one
# run in a few hundred. setarch -R starts wine without address
# randomisation, so that its heap always lies right after the loader.
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(KELVORAN_WINE NAMES ${KELVORAN_WINE_NAMES} wine
               HINTS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
  find_program(KELVORAN_SETARCH setarch NO_CMAKE_FIND_ROOT_PATH)
  if(KELVORAN_WINE AND KELVORAN_SETARCH)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${KELVORAN_SETARCH} -R ${KELVORAN_WINE})
  elseif(KELVORAN_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${KELVORAN_WINE})
  endif()
endif()
