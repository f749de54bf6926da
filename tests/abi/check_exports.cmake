# Fails unless the module's dynamic symbol table defines exactly the eleven
# exports. Run as: cmake -DNM=<nm> -DMODULE=<file> -P check_exports.cmake
set(expected
  UF5GetFunctionDefStrings UF5Initialize UF5RestoreState UF5SaveState
  UFEndJob UFErrorRecovery UFGetFunctionExamples UFGetFunctionTemplates
  UFGetVersion UFStartJob UFTerminate)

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
list(SORT found)
list(SORT expected)
if(NOT found STREQUAL expected)
  set(extra ${found})
  list(REMOVE_ITEM extra ${expected})
  set(missing ${expected})
  if(found)
    list(REMOVE_ITEM missing ${found})
  endif()
  message(FATAL_ERROR
    "exports of ${MODULE} differ: extra [${extra}] missing [${missing}]")
endif()
message(STATUS "exactly the eleven exports")
