# Runs the host on one script and compares its transcript (standard output,
# standard error and exit status) with the committed one.
#
#   cmake -DHOST=... -DSCRIPT=... -DEXPECTED=... -DWORKDIR=... -DFILES=...
#         -DBUILD_DIR=... -DDATA=... [-DARGS=a|b|c] [-DINPUT=FILE]
#         -P run_golden.cmake
#
# FILES, the folder for the script's own files (--files), starts as a copy
# of DATA. An empty SCRIPT runs the host without one.
# Paths under the build folder read <build> in the transcript, so that it is
# the same in every build. With KELVORAN_GOLDEN_UPDATE=1 in the environment
# the transcript is written as the new expected one instead; read the diff
# before committing it.
file(REMOVE_RECURSE "${FILES}")
file(MAKE_DIRECTORY "${FILES}")
file(COPY "${DATA}/" DESTINATION "${FILES}")
string(REPLACE "|" ";" arguments "${ARGS}")
set(input)
if(INPUT)
  set(input INPUT_FILE "${INPUT}")
endif()
# EMULATOR, when set, runs a cross-built host (wine64 for Windows).
execute_process(
  COMMAND ${EMULATOR} "${HOST}" --files "${FILES}" ${arguments} ${SCRIPT}
  WORKING_DIRECTORY "${WORKDIR}"
  ${input}
  OUTPUT_VARIABLE out
  ERROR_VARIABLE err
  RESULT_VARIABLE status)
# A Windows host writes its text streams with CR LF line ends.
if(PLATFORM STREQUAL "Windows")
  string(REPLACE "\r\n" "\n" out "${out}")
  string(REPLACE "\r\n" "\n" err "${err}")
endif()
set(actual "${out}--- standard error ---\n${err}--- exit status ${status} ---\n")
string(REPLACE "${FILES}" "<files>" actual "${actual}")
string(REPLACE "${BUILD_DIR}" "<build>" actual "${actual}")
# The transcripts are spelled as a POSIX build prints them. A Windows build
# names its modules .dll and joins a folder and a file name with a
# backslash, which the host prints escaped; both are spelled back here.
# A WebAssembly build names its modules .wasm.
if(PLATFORM STREQUAL "Emscripten")
  string(REPLACE ".wasm" ".so" actual "${actual}")
endif()
if(PLATFORM STREQUAL "Windows")
  string(REPLACE ".dll" ".so" actual "${actual}")
  string(REPLACE "<files>\\\\" "<files>/" actual "${actual}")
endif()

if("$ENV{KELVORAN_GOLDEN_UPDATE}" STREQUAL "1")
  file(WRITE "${EXPECTED}" "${actual}")
  return()
endif()
file(READ "${EXPECTED}" expected)
if(NOT actual STREQUAL expected)
  file(WRITE "${FILES}.actual" "${actual}")
  message(FATAL_ERROR "the transcript differs from ${EXPECTED}\n"
          "---- expected\n${expected}---- actual (in ${FILES}.actual)\n"
          "${actual}")
endif()
