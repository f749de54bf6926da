# Fails unless the module needs the C library alone: libc, and where the
# platform keeps part of the C library's interface in its dynamic loader,
# that loader, named by LOADER. Run as:
# cmake -DREADELF=<readelf> -DMODULE=<file> [-DLOADER=<name>]
#       -P check_needed.cmake
execute_process(COMMAND ${READELF} -d ${MODULE}
  OUTPUT_VARIABLE listing RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${READELF} failed on ${MODULE}")
endif()

set(needed)
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  if(line MATCHES "\\(NEEDED\\).*\\[([^]]+)\\]")
    list(APPEND needed ${CMAKE_MATCH_1})
  endif()
endforeach()
set(expected "^libc\\.so\\.[0-9]+$")
if(LOADER)
  string(REPLACE "." "\\." loader "${LOADER}")
  set(expected "^libc\\.so\\.[0-9]+;${loader}$")
endif()
if(NOT needed MATCHES "${expected}")
  message(FATAL_ERROR "${MODULE} needs [${needed}], not the C library alone")
endif()
message(STATUS "needs ${needed} alone")
