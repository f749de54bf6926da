# Every relative link of the README and of docs/ names a file that exists,
# beside the page that links it: the install keeps that layout, so the
# links hold in an installed tree too. Run with -DSOURCE_DIR=<repository>.
file(GLOB pages ${SOURCE_DIR}/README.md ${SOURCE_DIR}/docs/*.md)
set(broken "")
foreach(page IN LISTS pages)
  file(READ ${page} text)
  get_filename_component(folder ${page} DIRECTORY)
  # Each link's target on a line of its own first: brackets would split
  # CMake's lists where they should not.
  string(REGEX REPLACE "\\]\\(([^)# ]+)[^)]*\\)" "\nLINK \\1\n" text
         "${text}")
  string(REGEX MATCHALL "\nLINK [^\n]+" links "${text}")
  foreach(link IN LISTS links)
    string(SUBSTRING "${link}" 6 -1 target)
    if(target MATCHES "^[a-z]+:")
      continue()
    endif()
    if(NOT EXISTS ${folder}/${target})
      file(RELATIVE_PATH shown ${SOURCE_DIR} ${page})
      string(APPEND broken "  ${shown}: ${target}\n")
    endif()
  endforeach()
endforeach()
if(broken)
  message(FATAL_ERROR "links to no file:\n${broken}")
endif()
list(LENGTH pages count)
message(STATUS "every relative link of ${count} pages names a file")
