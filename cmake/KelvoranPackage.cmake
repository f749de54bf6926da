# The release packages, made by cpack from the install tree: on Linux a
# Debian package and a .tar.gz, on Windows a zip. Names and metadata come
# from the project's version.

set(CPACK_PACKAGE_NAME kelvoran)
set(CPACK_PACKAGE_VENDOR "The KELVORAN authors")
set(CPACK_PACKAGE_CONTACT "${KELVORAN_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "running totals for a report engine")
set(CPACK_PACKAGE_DESCRIPTION
    "KELVORAN is a plug-in that a report engine loads as a library of user
functions. It adds three functions to the engine's formulas: RT keeps named
running totals (sum, count, minimum, maximum, average) per report job, RTWho
gives the text that came with a total's minimum or maximum, and ResetTotal
zeroes totals. A job's totals can be saved as a byte snapshot and merged
back into any open job.

The package holds the plug-in, the C header for host authors (with CMake
and pkg-config files that find it), and kelvoran-host, a reference host
that runs report scripts against the plug-in, with a demo report.")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
# Every folder of the packages readable by all, whatever the umask.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
    WORLD_READ WORLD_EXECUTE)

# The processor that the binaries are for, as each package format names
# it. It comes from the target processor: 32-bit x86 (an i686 compiler, or
# an x86-64 one told -m32), x86-64 or 64-bit ARM. Another processor keeps
# its own name, and its Debian architecture is the one dpkg reports.
if(KELVORAN_TARGET_I386)
  set(debian_architecture i386)
  set(archive_architecture i386)
  set(windows_architecture x86)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set(debian_architecture amd64)
  set(archive_architecture x86_64)
  set(windows_architecture x64)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64|ARM64)$")
  set(debian_architecture arm64)
  set(archive_architecture aarch64)
  set(windows_architecture arm64)
else()
  set(debian_architecture "")
  set(archive_architecture ${CMAKE_SYSTEM_PROCESSOR})
  set(windows_architecture ${CMAKE_SYSTEM_PROCESSOR})
endif()

if(EMSCRIPTEN)
  # The playground as a zip that unpacks to one folder with index.html.
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME kelvoran-${PROJECT_VERSION}-web)
elseif(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME
      kelvoran-${PROJECT_VERSION}-windows-${windows_architecture})
else()
  if(debian_architecture)
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${debian_architecture})
  endif()
  set(CPACK_GENERATOR DEB TGZ)
  set(CPACK_PACKAGE_FILE_NAME
      kelvoran-${PROJECT_VERSION}-linux-${archive_architecture})
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION libs)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # The dependencies, worked out from the binaries by dpkg-shlibdeps.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

# No entry of an archive keeps the builder's account: unpacked by root, it
# would leave that account owning (and able to replace) what root then
# runs. CPack gives the Debian package's entries to root itself; the tar.gz
# and the zip are rewritten once made (packaging/root_owned_archive.py).
# CMake 4.3 and later take the ids from CPACK_ARCHIVE_UID and _GID as well.
set(CPACK_ARCHIVE_UID 0)
set(CPACK_ARCHIVE_GID 0)
find_package(Python3 COMPONENTS Interpreter QUIET)
set(CPACK_KELVORAN_PYTHON "${Python3_EXECUTABLE}")
set(CPACK_KELVORAN_ARCHIVE_TOOL
    ${CMAKE_CURRENT_SOURCE_DIR}/packaging/root_owned_archive.py)
set(CPACK_POST_BUILD_SCRIPTS
    ${CMAKE_CURRENT_SOURCE_DIR}/packaging/root_owned_archives.cmake)
# The Debian package's kelvoran.pc names its fixed prefix, /usr, so that
# pkg-config gives tidy paths there (packaging/fixed_pc_prefix.cmake).
set(CPACK_PRE_BUILD_SCRIPTS
    ${CMAKE_CURRENT_SOURCE_DIR}/packaging/fixed_pc_prefix.cmake)

include(CPack)
