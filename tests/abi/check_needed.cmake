# Fails unless the module needs the C library alone. Run as:
# cmake -DREADELF=<readelf> -DMODULE=<file> -P check_needed.cmake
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
if(NOT needed MATCHES "^libc\\.so\\.[0-9]+$")
  message(FATAL_ERROR "${MODULE} needs [${needed}], not the C library alone")
endif()
message(STATUS "needs ${needed} alone")
