# Checks that an ELF binary has the hardening of Debian's packaging: full
# RELRO (a GNU_RELRO segment, and immediate binding, so that all of it is
# made read-only at load time) and the stack protector (it calls
# __stack_chk_fail); with FORTIFIED, also the C library's checked functions
# (__*_chk) that -D_FORTIFY_SOURCE=2 calls where the compiler knows a size.
#
#   cmake -DREADELF=readelf -DNM=nm -DBINARY=FILE [-DFORTIFIED=ON]
#         -P check_hardening.cmake
cmake_minimum_required(VERSION 3.25)

foreach(variable READELF NM BINARY)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "${variable} is not set")
  endif()
endforeach()

function(run output)
  execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE out ERROR_VARIABLE err
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${ARGN} failed: ${err}")
  endif()
  set(${output} "${out}" PARENT_SCOPE)
endfunction()

run(segments ${READELF} -lW ${BINARY})
run(dynamic ${READELF} -dW ${BINARY})
run(symbols ${NM} -D ${BINARY})
set(missing)
if(NOT segments MATCHES "GNU_RELRO")
  list(APPEND missing "a GNU_RELRO segment (-Wl,-z,relro)")
endif()
if(NOT dynamic MATCHES "\\(FLAGS\\)[^\n]*BIND_NOW|\\(FLAGS_1\\)[^\n]*NOW")
  list(APPEND missing "immediate binding (-Wl,-z,now)")
endif()
if(NOT symbols MATCHES "__stack_chk_fail")
  list(APPEND missing "the stack protector (-fstack-protector-strong)")
endif()
if(FORTIFIED AND NOT symbols MATCHES " U __[a-z_]+_chk(@|\n)")
  list(APPEND missing "checked C library functions (-D_FORTIFY_SOURCE=2)")
endif()
if(missing)
  list(JOIN missing "; " missing)
  message(FATAL_ERROR "${BINARY} lacks ${missing}")
endif()
set(found "full RELRO, immediate binding, stack protector")
if(FORTIFIED)
  string(APPEND found ", checked C library functions")
endif()
message(STATUS "${BINARY}: ${found}")
