# What `cmake --install` puts where (the folders are set in
# KelvoranInstallDirs.cmake): the plug-in, the host header, the reference
# host with its manual page, the license, the README, the docs and the demo,
# and on Linux the CMake and pkg-config files that host authors find it by.

set(KELVORAN_PACKAGE_MAINTAINER "The KELVORAN authors <kelvoran@example.org>"
    CACHE STRING "The maintainer named by the packages")

# A WebAssembly build installs the playground: the site, ready to open,
# the license within it.
if(EMSCRIPTEN)
  install(DIRECTORY ${CMAKE_BINARY_DIR}/web/ DESTINATION .)
  return()
endif()

# kelvoran_install_text(DESTINATION DIR [RENAME NAME] FILES...): text files
# as they are, except in a Windows package, where each gets Windows line
# ends (CR LF) so that every editor there shows its lines. The copies are
# made when CMake configures, and again whenever a file changes.
function(kelvoran_install_text)
  cmake_parse_arguments(TEXT "" "DESTINATION;RENAME" "FILES" ${ARGN})
  foreach(file IN LISTS TEXT_FILES)
    set(installed ${CMAKE_CURRENT_SOURCE_DIR}/${file})
    if(WIN32)
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
                   ${installed})
      file(READ ${installed} text)
      string(REPLACE "\n" "\r\n" text "${text}")
      set(installed ${CMAKE_CURRENT_BINARY_DIR}/crlf/${file})
      file(WRITE ${installed} "${text}")
    endif()
    if(TEXT_RENAME)
      install(FILES ${installed} DESTINATION ${TEXT_DESTINATION}
              RENAME ${TEXT_RENAME})
    else()
      install(FILES ${installed} DESTINATION ${TEXT_DESTINATION})
    endif()
  endforeach()
endfunction()

install(TARGETS kelvoran LIBRARY DESTINATION ${KELVORAN_INSTALL_PLUGINDIR})
kelvoran_install_text(DESTINATION ${KELVORAN_INSTALL_INCLUDEDIR}
                      FILES include/kelvoran.h)
if(TARGET kelvoran-host-installed)
  install(TARGETS kelvoran-host-installed
          RUNTIME DESTINATION ${KELVORAN_INSTALL_BINDIR})
endif()

kelvoran_install_text(DESTINATION ${KELVORAN_INSTALL_DOCDIR} FILES README.md)
kelvoran_install_text(DESTINATION ${KELVORAN_INSTALL_DOCDIR}/examples
  FILES examples/sales.kvr examples/sales.csv examples/regions.csv
        examples/late-sales.csv examples/make_sales.py)

# The docs with the pictures they show: the README links to them.
file(GLOB docs RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} CONFIGURE_DEPENDS
     docs/*.md)
kelvoran_install_text(DESTINATION ${KELVORAN_INSTALL_DOCDIR}/docs
                      FILES ${docs})
install(DIRECTORY docs/ DESTINATION ${KELVORAN_INSTALL_DOCDIR}/docs
        FILES_MATCHING PATTERN "*.svg")

if(WIN32)
  kelvoran_install_text(DESTINATION . RENAME LICENSE.txt FILES LICENSE)
  return()
endif()

# Debian's names and forms: the license as copyright, the changelog and the
# manual page compressed with gzip -9n (no name, no time: reproducible).
install(FILES LICENSE DESTINATION ${KELVORAN_INSTALL_DOCDIR} RENAME copyright)
# The manual page names the files where the packages put them.
set(KELVORAN_MAN_PLUGIN_PATH
    ${KELVORAN_PACKAGE_PREFIX}/${KELVORAN_INSTALL_PLUGINDIR}/libkelvoran.so)
set(KELVORAN_MAN_DOCDIR ${KELVORAN_PACKAGE_PREFIX}/${CMAKE_INSTALL_DOCDIR})
set(KELVORAN_MAN_EXAMPLES ${KELVORAN_MAN_DOCDIR}/examples)
configure_file(tools/kelvoran-host/kelvoran-host.1.in kelvoran-host.1 @ONLY)
configure_file(packaging/changelog.in changelog @ONLY)
foreach(file kelvoran-host.1 changelog)
  add_custom_command(OUTPUT ${file}.gz
    COMMAND gzip -9n -c ${file} > ${file}.gz
    DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/${file}
    COMMENT "Compressing ${file}")
endforeach()
add_custom_target(kelvoran_compressed_docs ALL
  DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/kelvoran-host.1.gz
          ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
if(TARGET kelvoran-host)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/kelvoran-host.1.gz
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
        DESTINATION ${KELVORAN_INSTALL_DOCDIR})

# For host authors: find_package(Kelvoran CONFIG) and pkg-config kelvoran.
include(CMakePackageConfigHelpers)
add_library(kelvoran_headers INTERFACE)
set_target_properties(kelvoran_headers PROPERTIES EXPORT_NAME headers)
target_include_directories(kelvoran_headers INTERFACE
  $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/include>
  $<INSTALL_INTERFACE:${KELVORAN_INSTALL_INCLUDEDIR}>)
install(TARGETS kelvoran_headers EXPORT KelvoranTargets)
install(EXPORT KelvoranTargets NAMESPACE Kelvoran::
        DESTINATION ${KELVORAN_INSTALL_CMAKEDIR})
set(KELVORAN_PLUGIN_FILE_NAME libkelvoran.so)
configure_package_config_file(packaging/KelvoranConfig.cmake.in
  KelvoranConfig.cmake
  INSTALL_DESTINATION ${KELVORAN_INSTALL_CMAKEDIR}
  PATH_VARS KELVORAN_INSTALL_PLUGINDIR)
write_basic_package_version_file(KelvoranConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/KelvoranConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/KelvoranConfigVersion.cmake
        DESTINATION ${KELVORAN_INSTALL_CMAKEDIR})
# kelvoran.pc finds its prefix from its own folder, so that it holds
# wherever the tree is installed or unpacked.
file(RELATIVE_PATH KELVORAN_PC_PREFIX_FROM_PCFILEDIR
     /${KELVORAN_INSTALL_PKGCONFIGDIR} /)
string(REGEX REPLACE "/$" "" KELVORAN_PC_PREFIX_FROM_PCFILEDIR
       "${KELVORAN_PC_PREFIX_FROM_PCFILEDIR}")
configure_file(packaging/kelvoran.pc.in kelvoran.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/kelvoran.pc
        DESTINATION ${KELVORAN_INSTALL_PKGCONFIGDIR})
