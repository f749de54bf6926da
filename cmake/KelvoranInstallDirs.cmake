# Where an installed KELVORAN puts each file. On Linux the GNU folders (on
# Debian the plug-in goes to the multiarch folder, e.g.
# /usr/lib/x86_64-linux-gnu/kelvoran/); on Windows one flat folder, as a zip
# is unpacked: the DLL beside the program that loads it.

include(GNUInstallDirs)

# The prefix of the Linux packages: CPack installs into it when it packages,
# whatever this build's CMAKE_INSTALL_PREFIX (which the release presets
# leave as it is, so that `cmake --install` of the same build folder still
# goes to /usr/local or wherever it was configured to go).
set(KELVORAN_PACKAGE_PREFIX /usr)

# The folder of the plug-in, the CMake package and the pkg-config file. On
# Debian the multiarch one (lib/x86_64-linux-gnu) under every prefix, as
# GNUInstallDirs gives it for /usr, so that a package made from a build
# with the default prefix has the folders it would have under /usr.
set(KELVORAN_INSTALL_LIBDIR ${CMAKE_INSTALL_LIBDIR})
# A Linux build for another processor (arm64, s390x) gets the multiarch
# folder of its target: CMAKE_LIBRARY_ARCHITECTURE is the target's.
if(EXISTS /etc/debian_version AND CMAKE_LIBRARY_ARCHITECTURE AND
   CMAKE_SYSTEM_NAME STREQUAL "Linux")
  set(KELVORAN_INSTALL_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE})
endif()

if(WIN32)
  set(KELVORAN_INSTALL_BINDIR .)
  set(KELVORAN_INSTALL_PLUGINDIR .)
  set(KELVORAN_INSTALL_INCLUDEDIR .)
  set(KELVORAN_INSTALL_DOCDIR .)
else()
  set(KELVORAN_INSTALL_BINDIR ${CMAKE_INSTALL_BINDIR})
  # A folder of its own, not on the linker's path: hosts load it by path.
  set(KELVORAN_INSTALL_PLUGINDIR ${KELVORAN_INSTALL_LIBDIR}/kelvoran)
  set(KELVORAN_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR})
  set(KELVORAN_INSTALL_DOCDIR ${CMAKE_INSTALL_DOCDIR})
  set(KELVORAN_INSTALL_CMAKEDIR ${KELVORAN_INSTALL_LIBDIR}/cmake/Kelvoran)
  set(KELVORAN_INSTALL_PKGCONFIGDIR ${KELVORAN_INSTALL_LIBDIR}/pkgconfig)
endif()
