# Where an installed KELVORAN puts each file. On Linux the GNU folders (on
# Debian the plug-in goes to the multiarch folder, e.g.
# /usr/lib/x86_64-linux-gnu/kelvoran/); on Windows one flat folder, as a zip
# is unpacked: the DLL beside the program that loads it.

include(GNUInstallDirs)

if(WIN32)
  set(KELVORAN_INSTALL_BINDIR .)
  set(KELVORAN_INSTALL_PLUGINDIR .)
  set(KELVORAN_INSTALL_INCLUDEDIR .)
  set(KELVORAN_INSTALL_DOCDIR .)
else()
  set(KELVORAN_INSTALL_BINDIR ${CMAKE_INSTALL_BINDIR})
  # A folder of its own, not on the linker's path: hosts load it by path.
  set(KELVORAN_INSTALL_PLUGINDIR ${CMAKE_INSTALL_LIBDIR}/kelvoran)
  set(KELVORAN_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR})
  set(KELVORAN_INSTALL_DOCDIR ${CMAKE_INSTALL_DOCDIR})
  set(KELVORAN_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Kelvoran)
  set(KELVORAN_INSTALL_PKGCONFIGDIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endif()
