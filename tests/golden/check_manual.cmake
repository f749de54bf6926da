# The manual page and docs/host.md describe the same host: the same long
# options, the same statements (those of the host's table of statements)
# and the same exit statuses. Run with -DMANUAL=<the .1.in>
# -DHOST_DOC=<docs/host.md> -DSTATEMENTS=<statements.def>; fails naming what
# one has and the other lacks.
cmake_policy(SET CMP0007 NEW)

file(READ ${MANUAL} manual)
file(READ ${HOST_DOC} doc)
file(STRINGS ${STATEMENTS} table_rows REGEX "^KELVORAN_STATEMENT\\(")

# The manual's text with roff's escapes for '-' and '"' undone and its font
# changes dropped.
string(REPLACE "\\-" "-" manual "${manual}")
string(REPLACE "\\(dq" "\"" manual "${manual}")
string(REGEX REPLACE "\\\\f[BIRP]" "" manual "${manual}")

# after(OUT TEXT MARK WHERE): TEXT from the end of its first MARK on; fails
# naming WHERE when TEXT has none.
function(after out text mark where)
  string(FIND "${text}" "${mark}" start)
  if(start EQUAL -1)
    message(FATAL_ERROR "${where} has no \"${mark}\"")
  endif()
  string(LENGTH "${mark}" length)
  math(EXPR start "${start} + ${length}")
  string(SUBSTRING "${text}" ${start} -1 rest)
  set(${out} "${rest}" PARENT_SCOPE)
endfunction()

# section(OUT TEXT NAME): the lines of the manual's section .SH NAME.
function(section out text name)
  after(rest "${text}" ".SH ${name}\n" "the manual")
  string(FIND "${rest}" "\n.SH " end)
  string(SUBSTRING "${rest}" 0 ${end} body)
  set(${out} "${body}" PARENT_SCOPE)
endfunction()

# table(OUT TEXT HEADING): the first cells of the rows of the doc's table
# whose heading row is HEADING, one list item each.
function(table out text heading)
  after(rest "${text}" "${heading}\n" "docs/host.md")
  string(REGEX MATCH "^\\|[-|]+\n(\\|[^\n]*\n)+" rows "${rest}")
  string(REGEX MATCHALL "\n\\| [^|]*" cells "${rows}")
  set(${out} "${cells}" PARENT_SCOPE)
endfunction()

# compare(WHAT FROM_MANUAL FROM_DOC [FIRST SECOND]): the two lists hold
# the same items; FIRST and SECOND name them in the message, by default the
# manual and docs/host.md.
include(${CMAKE_CURRENT_LIST_DIR}/../compare_names.cmake)
set(failures "")
function(compare what manual_items doc_items)
  set(first "the manual")
  set(second "docs/host.md")
  if(ARGC GREATER 3)
    set(first "${ARGV3}")
    set(second "${ARGV4}")
  endif()
  list(REMOVE_DUPLICATES manual_items)
  list(REMOVE_DUPLICATES doc_items)
  compare_names(difference "${manual_items}" "${doc_items}")
  if(difference)
    string(APPEND failures "${what}: in ${first} but not ${second}: "
           "${difference}\n")
    set(failures "${failures}" PARENT_SCOPE)
  endif()
endfunction()

# The long options: the manual's OPTIONS entries, the doc's option table.
section(options "${manual}" OPTIONS)
string(REGEX MATCHALL "\n\\.BI? --[a-z-]+" manual_options "${options}")
list(TRANSFORM manual_options REPLACE "^\n\\.BI? " "")
table(option_cells "${doc}" "| option | meaning |")
string(REGEX MATCHALL "`--[a-z-]+" doc_options "${option_cells}")
list(TRANSFORM doc_options REPLACE "^`" "")
compare("options" "${manual_options}" "${doc_options}")

# The statements, by their words: every word that begins a statement in
# the doc's table (each of the forms that a cell joins with " / "), and the
# first word of each form that a manual entry joins with ", ".
section(language "${manual}" "SCRIPT LANGUAGE")
string(REGEX MATCHALL "\n\\.TP\n[^\n]*" entries "${language}")
set(manual_words "")
foreach(entry IN LISTS entries)
  string(REGEX REPLACE "^\n\\.TP\n\\.[A-Z]+ " "" entry "${entry}")
  string(REPLACE "\"" "" entry "${entry}")
  string(REGEX REPLACE "\\([^)]*\\)" "" entry "${entry}")
  string(REPLACE ", " ";" forms "${entry}")
  foreach(form IN LISTS forms)
    string(REGEX MATCH "^ *[A-Za-z]+" word "${form}")
    string(STRIP "${word}" word)
    list(APPEND manual_words ${word})
  endforeach()
endforeach()
table(statement_cells "${doc}" "| statement | what it does |")
set(doc_words "")
foreach(cell IN LISTS statement_cells)
  string(REGEX MATCHALL "`[A-Za-z]+" words "${cell}")
  list(TRANSFORM words REPLACE "^`" "")
  list(APPEND doc_words ${words})
endforeach()
compare("statements" "${manual_words}" "${doc_words}")
# The table's: the first word of each row's syntax.
set(table_words "")
foreach(row IN LISTS table_rows)
  string(REGEX MATCH "^KELVORAN_STATEMENT\\([A-Za-z]+, \"[^\"]*\", \"[A-Za-z]+"
         syntax "${row}")
  string(REGEX REPLACE ".*\"" "" word "${syntax}")
  list(APPEND table_words ${word})
endforeach()
compare("statements" "${table_words}" "${manual_words}"
        "the table of statements" "the manual")

# The exit statuses: the manual's EXIT STATUS entries; the doc's
# "Exit status:" paragraph, each status written as "N when" or "N on".
section(statuses "${manual}" "EXIT STATUS")
string(REGEX MATCHALL "\n\\.B [0-9]+" manual_statuses "${statuses}")
list(TRANSFORM manual_statuses REPLACE "^\n\\.B " "")
string(REGEX MATCH "\nExit status: [^\n]*(\n[^\n]+)*" paragraph "${doc}")
string(REGEX MATCHALL " [0-9]+ (when|on) " doc_statuses "${paragraph}")
list(TRANSFORM doc_statuses REPLACE "^ ([0-9]+) .*" "\\1")
compare("exit statuses" "${manual_statuses}" "${doc_statuses}")

if(failures)
  message(FATAL_ERROR "kelvoran-host.1.in, docs/host.md and statements.def "
                      "disagree:\n"
                      "${failures}")
endif()
list(LENGTH manual_options options)
list(LENGTH doc_words words)
message(STATUS "the manual and docs/host.md agree: ${options} options, "
               "${words} statement words, exit statuses ${manual_statuses}")
