# Reads a DLL's export and import tables with objdump -p and fails when
# they are not exactly what a report engine may rely on.
#
#   cmake -DOBJDUMP=<objdump> -DDLL=<file> -DTABLE=exports|imports
#         -DEXPECTED=<the export names joined by |> -P check_dll_tables.cmake
#
# exports: the exports of kelvoran.h, undecorated, and no other name.
# imports: KERNEL32 and the C runtime (msvcrt, or the universal CRT's
#          ucrtbase and api-ms-win-crt-* forwarders), and no other DLL.

cmake_minimum_required(VERSION 3.25)

set(ALLOWED_IMPORTS
  "^(kernel32|msvcrt|ucrtbase|api-ms-win-crt-[a-z0-9-]+)\\.dll$")

foreach(variable OBJDUMP DLL TABLE EXPECTED)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "${variable} is not set")
  endif()
endforeach()
string(REPLACE "|" ";" EXPECTED_EXPORTS "${EXPECTED}")

execute_process(COMMAND ${OBJDUMP} -p ${DLL}
  OUTPUT_VARIABLE dump ERROR_VARIABLE dump_error RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${DLL} failed: ${dump_error}")
endif()
string(REPLACE "\n" ";" lines "${dump}")

# The names of the export table: the lines "[  n] Name" that follow
# "[Ordinal/Name Pointer] Table", up to the blank line that ends it.
function(read_exports names)
  set(found)
  set(inside FALSE)
  foreach(line IN LISTS lines)
    if(line MATCHES "^\\[Ordinal/Name Pointer\\] Table")
      set(inside TRUE)
    elseif(inside AND line MATCHES "^[ \t]*\\[ *[0-9]+\\] (.+)$")
      list(APPEND found "${CMAKE_MATCH_1}")
    elseif(inside)
      break()
    endif()
  endforeach()
  set(${names} "${found}" PARENT_SCOPE)
endfunction()

# The DLLs of the import table: every "DLL Name: X" line.
function(read_imports names)
  set(found)
  foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*DLL Name: (.+)$")
      list(APPEND found "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  set(${names} "${found}" PARENT_SCOPE)
endfunction()

set(faults)
if(TABLE STREQUAL "exports")
  read_exports(exports)
  message(STATUS "exports of ${DLL}: ${exports}")
  foreach(name IN LISTS EXPECTED_EXPORTS)
    if(NOT name IN_LIST exports)
      list(APPEND faults "missing export: ${name}")
    endif()
  endforeach()
  foreach(name IN LISTS exports)
    if(NOT name IN_LIST EXPECTED_EXPORTS)
      list(APPEND faults "unexpected export: ${name}")
    endif()
  endforeach()
elseif(TABLE STREQUAL "imports")
  read_imports(imports)
  message(STATUS "imports of ${DLL}: ${imports}")
  if(NOT imports)
    list(APPEND faults "no import table found")
  endif()
  foreach(name IN LISTS imports)
    string(TOLOWER "${name}" lower)
    if(NOT lower MATCHES "${ALLOWED_IMPORTS}")
      list(APPEND faults "foreign import: ${name}")
    endif()
  endforeach()
else()
  message(FATAL_ERROR "TABLE must be exports or imports, not ${TABLE}")
endif()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "${DLL}:\n  ${text}")
endif()
