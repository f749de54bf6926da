# Fails unless the module's dynamic symbol table defines exactly the
# exports of kelvoran.h. Run as:
#   cmake -DNM=<nm> -DMODULE=<file> -DEXPECTED=<names joined by |>
#         -P check_exports.cmake
string(REPLACE "|" ";" expected "${EXPECTED}")

execute_process(COMMAND ${NM} -D --defined-only ${MODULE}
  OUTPUT_VARIABLE listing RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${NM} failed on ${MODULE}")
endif()

# Each line: address, type, name.
set(found)
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-fA-F]* *[A-Za-z] ([^ ]+)$")
    list(APPEND found ${CMAKE_MATCH_1})
  endif()
endforeach()
include(${CMAKE_CURRENT_LIST_DIR}/../compare_names.cmake)
compare_names(difference "${found}" "${expected}")
if(difference)
  message(FATAL_ERROR "exports of ${MODULE} differ: ${difference}")
endif()
list(LENGTH expected count)
message(STATUS "exactly the ${count} exports")
