# Run by CPack after it has made the packages (CPACK_POST_BUILD_SCRIPTS):
# the archives among them rewritten by root_owned_archive.py, so that none
# carries the builder's user or group. The Debian package needs no such
# step: CPack writes its entries as root's.
set(archives)
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(package MATCHES "\\.(tar\\.gz|zip)$")
    list(APPEND archives "${package}")
  endif()
endforeach()
if(NOT archives)
  return()
endif()
# An archive that cannot be rewritten is removed, so that none with the
# builder's account is left to ship: CPack goes on after a script's error.
set(status "no Python 3 was found at configure time (Debian: python3)")
if(CPACK_KELVORAN_PYTHON)
  execute_process(
    COMMAND "${CPACK_KELVORAN_PYTHON}" "${CPACK_KELVORAN_ARCHIVE_TOOL}"
            ${archives}
    RESULT_VARIABLE status)
endif()
if(NOT status EQUAL 0)
  file(REMOVE ${archives})
  message(FATAL_ERROR "the archives ${archives} are removed: their entries "
                      "cannot be given owner and group 0: ${status}")
endif()
