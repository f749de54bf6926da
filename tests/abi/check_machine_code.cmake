# Reads object files of a 32-bit x86 build with objdump -d and fails where
# their machine code breaks a rule that the host contract depends on.
#
#   cmake -DOBJDUMP=<objdump> -DOBJECTS=<a.o|b.o|...> -DCHECK=x87|cdecl
#         [-DFUNCTIONS=<name|name|...>] [-DCOFF=ON] -P check_machine_code.cmake
#
# x87:   no x87 instruction at all (every x87 mnemonic begins with f): its
#        loads set the quiet bit of a signalling NaN, and its registers
#        round twice.
# cdecl: each of FUNCTIONS is there, under its undecorated name, and never
#        returns with "ret $n": the caller removes the arguments.

cmake_minimum_required(VERSION 3.25)

foreach(variable OBJDUMP OBJECTS CHECK)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "${variable} is not set")
  endif()
endforeach()
string(REPLACE "|" ";" objects "${OBJECTS}")
string(REPLACE "|" ";" functions "${FUNCTIONS}")

set(faults)
set(found)
foreach(object IN LISTS objects)
  execute_process(COMMAND ${OBJDUMP} -d --no-show-raw-insn ${object}
    OUTPUT_VARIABLE dump ERROR_VARIABLE dump_error RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} -d ${object} failed: ${dump_error}")
  endif()
  string(REPLACE "\n" ";" lines "${dump}")
  get_filename_component(file ${object} NAME)
  # Each instruction counts against the function whose label precedes it,
  # "00000010 <_UFGetVersion>:", where COFF (-DCOFF=ON) adds one leading
  # underscore to every name. A local label (".L16") lies inside its
  # function.
  set(function "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^[0-9a-f]+ <([^.>][^>]*)>:$")
      set(function "${CMAKE_MATCH_1}")
      if(COFF AND function MATCHES "^_(.+)$")
        set(function "${CMAKE_MATCH_1}")
      endif()
      if(function IN_LIST functions)
        list(APPEND found "${function}")
      endif()
    elseif(line MATCHES "^ +[0-9a-f]+:\t([a-z0-9]+) *(.*)$")
      set(mnemonic "${CMAKE_MATCH_1}")
      set(operands "${CMAKE_MATCH_2}")
      if(CHECK STREQUAL "x87" AND mnemonic MATCHES "^f")
        list(APPEND faults "x87 instruction ${mnemonic} in ${function} (${file})")
      elseif(CHECK STREQUAL "cdecl" AND function IN_LIST functions AND
             mnemonic MATCHES "^ret" AND operands MATCHES "^\\$")
        list(APPEND faults
             "${function} removes its own arguments: ${mnemonic} ${operands}")
      endif()
    endif()
  endforeach()
endforeach()

if(CHECK STREQUAL "cdecl")
  foreach(function IN LISTS functions)
    if(NOT function IN_LIST found)
      list(APPEND faults "no function ${function} under that name")
    endif()
  endforeach()
elseif(NOT CHECK STREQUAL "x87")
  message(FATAL_ERROR "CHECK must be x87 or cdecl, not ${CHECK}")
endif()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "machine code:\n  ${text}")
endif()
list(LENGTH objects count)
message(STATUS "${CHECK}: ${count} object files pass")
