# The hosts' tables of exports name exactly the exports of kelvoran.h, each
# once: the reference host's {name, &slot} table and the ABI test host's
# resolve calls. Run as:
#   cmake -DEXPECTED=<names joined by |> -DSOURCE_DIR=<the repository>
#         -P check_export_names.cmake
cmake_policy(SET CMP0007 NEW)
string(REPLACE "|" ";" expected "${EXPECTED}")
include(${CMAKE_CURRENT_LIST_DIR}/../compare_names.cmake)

# check(FILE ENTRY): ENTRY is a regular expression of one table entry whose
# first group is the export's name.
set(failures "")
function(check file entry)
  file(READ ${SOURCE_DIR}/${file} text)
  string(REGEX MATCHALL "${entry}" entries "${text}")
  set(names "")
  foreach(match IN LISTS entries)
    string(REGEX MATCH "${entry}" match "${match}")
    list(APPEND names ${CMAKE_MATCH_1})
  endforeach()
  compare_names(difference "${names}" "${expected}")
  if(difference)
    string(APPEND failures "${file}: ${difference}\n")
    set(failures "${failures}" PARENT_SCOPE)
  endif()
endfunction()

check(tools/kelvoran-host/library_session.cpp
      "Slot\\(\"([A-Za-z0-9_]+)\", &resolved\\.")
check(tests/abi/test_host.cpp "resolve\\(&exports\\.[A-Za-z]+, \"([A-Za-z0-9_]+)\"\\)")

if(failures)
  message(FATAL_ERROR "the export tables differ from kelvoran.h:\n"
                      "${failures}")
endif()
list(LENGTH expected count)
message(STATUS "both hosts resolve the ${count} exports of kelvoran.h")
