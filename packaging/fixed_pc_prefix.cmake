# Run by CPack once it has installed a package's tree, before it packs it
# (CPACK_PRE_BUILD_SCRIPTS). kelvoran.pc finds its prefix from its own
# folder, so that an unpacked tar.gz works under any prefix; but then
# pkg-config prints that path as it is, "-I/usr/lib/x86_64-linux-gnu/
# pkgconfig/../../../include", where it would print nothing for the system's
# /usr/include. The Debian package lies at one fixed prefix: its
# kelvoran.pc names that prefix outright. The archives keep the relocatable
# form.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
file(GLOB_RECURSE pc_files "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/kelvoran.pc")
if(NOT pc_files)
  message(FATAL_ERROR "the Debian package's tree holds no kelvoran.pc")
endif()
foreach(pc IN LISTS pc_files)
  file(READ "${pc}" content)
  string(REGEX REPLACE "(^|\n)prefix=[^\n]*" "\\1prefix=${CPACK_PACKAGING_INSTALL_PREFIX}"
         content "${content}")
  file(WRITE "${pc}" "${content}")
endforeach()
