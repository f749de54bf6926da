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

if(EMSCRIPTEN)
  # The playground as a zip that unpacks to one folder with index.html.
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME kelvoran-${PROJECT_VERSION}-web)
elseif(WIN32)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(windows_architecture x64)
  else()
    set(windows_architecture x86)
  endif()
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME
      kelvoran-${PROJECT_VERSION}-windows-${windows_architecture})
else()
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
    set(archive_architecture x86_64)
  else()
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE i386)
    set(archive_architecture i386)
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

include(CPack)
