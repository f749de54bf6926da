# The eleven export names have one source: the prototypes marked
# KELVORAN_EXPORT in include/kelvoran.h. From them this file sets
# KELVORAN_EXPORT_NAMES (in the header's order) and writes the linker's
# lists, exports.map (ELF) and exports.def (the DLL), into the build tree;
# the test export_names_agree checks the hosts' own tables against it.

set(KELVORAN_HEADER ${CMAKE_CURRENT_SOURCE_DIR}/include/kelvoran.h)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${KELVORAN_HEADER})
file(READ ${KELVORAN_HEADER} header)
# A prototype: a line that begins with KELVORAN_EXPORT, then its result
# type, KELVORAN_CALL and its name (on the next line, if it was wrapped).
string(REGEX MATCHALL
       "\nKELVORAN_EXPORT [^;(\n]*KELVORAN_CALL[ \n]*[A-Za-z0-9_]+\\("
       prototypes "${header}")
set(KELVORAN_EXPORT_NAMES "")
foreach(prototype IN LISTS prototypes)
  string(REGEX MATCH "([A-Za-z0-9_]+)\\($" name "${prototype}")
  list(APPEND KELVORAN_EXPORT_NAMES ${CMAKE_MATCH_1})
endforeach()
list(LENGTH KELVORAN_EXPORT_NAMES count)
if(count EQUAL 0)
  message(FATAL_ERROR "${KELVORAN_HEADER} declares no KELVORAN_EXPORT")
endif()

set(map_lines "")
set(def_lines "")
foreach(name IN LISTS KELVORAN_EXPORT_NAMES)
  string(APPEND map_lines "    ${name};\n")
  string(APPEND def_lines "  ${name}\n")
endforeach()
set(KELVORAN_EXPORTS_MAP ${CMAKE_CURRENT_BINARY_DIR}/exports.map)
set(KELVORAN_EXPORTS_DEF ${CMAKE_CURRENT_BINARY_DIR}/exports.def)
file(CONFIGURE OUTPUT ${KELVORAN_EXPORTS_MAP} CONTENT
"/* The library's dynamic symbol table: the exports of kelvoran.h and
   nothing else. Made by cmake/KelvoranExports.cmake. */
{
  global:
${map_lines}  local:
    *;
};
")
file(CONFIGURE OUTPUT ${KELVORAN_EXPORTS_DEF} CONTENT
"; The DLL's export table: the exports of kelvoran.h, undecorated, and
; nothing else. Made by cmake/KelvoranExports.cmake.
LIBRARY kelvoran.dll
EXPORTS
${def_lines}")
