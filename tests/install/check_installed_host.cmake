# Installs the build under a prefix of its own and runs the installed host
# there with no --library: it must find the installed plug-in, not the one
# of the build, and print the demo's report from the installed examples.
#
#   cmake -DBUILD_DIR=... [-DSOURCE_DIR=...] -DSTAGE=... -DHOST=bin/kelvoran-host
#         -DPLUGIN=lib/.../libkelvoran.so -DEXAMPLES=share/doc/.../examples
#         -DEXPECTED=tests/golden/expected/sales.txt [-DEMULATOR=wine]
#         [-DPKG_CONFIG=pkg-config -DPKGCONFIG_DIR=lib/.../pkgconfig]
#         [-DWINDOWS=1] -P check_installed_host.cmake
#
# With PKG_CONFIG, kelvoran.pc read from the install (at a prefix it was not
# made for) must name the installed plug-in's folder; with WINDOWS, the
# installed text files must have Windows line ends, and the README must say
# how to run the host.
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${STAGE}")
execute_process(
  COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${STAGE}"
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed:\n${out}${err}")
endif()

# Runs the installed host; a Windows host's CR LF is read as LF and the
# paths it prints (Z:\stage\...) as the paths given to it.
function(run_host output)
  execute_process(
    COMMAND ${EMULATOR} "${STAGE}/${HOST}" ${ARGN}
    WORKING_DIRECTORY "${STAGE}"
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${HOST} ${ARGN} exited with ${status}:\n${out}${err}")
  endif()
  string(REPLACE "\r\n" "\n" out "${out}")
  string(REGEX REPLACE "[A-Z]:\\\\" "/" out "${out}")
  string(REPLACE "\\" "/" out "${out}")
  set(${output} "${out}" PARENT_SCOPE)
endfunction()

# The installed host holds no path of the build: it finds its plug-in from
# the folder it lies in, wherever the install is. (SOURCE_DIR is empty for
# a build with debug information or sanitizers, which hold such paths.)
if(SOURCE_DIR)
  file(STRINGS "${STAGE}/${HOST}" build_paths REGEX "${SOURCE_DIR}")
  if(build_paths)
    message(FATAL_ERROR "the installed host holds paths of the build: "
            "${build_paths}")
  endif()
endif()

run_host(version --version)
cmake_path(SET plugin NORMALIZE "${STAGE}/${PLUGIN}")
set(expected_library "library ${plugin}, interface version")
string(FIND "${version}" "${expected_library}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "the installed host does not load the installed "
          "plug-in ${plugin}:\n${version}")
endif()

file(MAKE_DIRECTORY "${STAGE}/files")
run_host(report --files "${STAGE}/files" "${STAGE}/${EXAMPLES}/sales.kvr")
file(READ "${EXPECTED}" golden)
string(FIND "${golden}" "--- standard error ---" end)
string(SUBSTRING "${golden}" 0 ${end} expected_report)
if(NOT report STREQUAL expected_report)
  message(FATAL_ERROR "the installed demo's report differs:\n${report}")
endif()

if(PKG_CONFIG AND PKGCONFIG_DIR)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env "PKG_CONFIG_PATH=${STAGE}/${PKGCONFIG_DIR}"
            "${PKG_CONFIG}" --variable=plugindir kelvoran
    OUTPUT_VARIABLE plugindir OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE status)
  cmake_path(SET plugindir NORMALIZE "${plugindir}/")
  cmake_path(GET plugin PARENT_PATH plugin_folder)
  if(NOT status EQUAL 0 OR NOT plugindir STREQUAL "${plugin_folder}/")
    message(FATAL_ERROR "the installed kelvoran.pc gives the plug-in folder "
            "\"${plugindir}\", not ${plugin_folder}")
  endif()
endif()

if(WINDOWS)
  # The zip's README says how to run its host, on Windows and under wine.
  file(READ "${STAGE}/README.md" readme)
  foreach(command "kelvoran-host.exe examples\\sales.kvr"
          "/usr/lib/wine/wine64 kelvoran-host.exe examples/sales.kvr")
    string(FIND "${readme}" "${command}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "the installed README does not say how to run "
              "the host: it lacks \"${command}\"")
    endif()
  endforeach()
  foreach(text README.md LICENSE.txt kelvoran.h docs/functions.md
          examples/sales.kvr examples/sales.csv)
    # The bytes in hex, one pair and a space each (file(READ) as text
    # would drop the CRs); then every LF must follow a CR.
    file(READ "${STAGE}/${text}" content HEX)
    string(REGEX REPLACE "(..)" "\\1 " content "${content}")
    string(REGEX MATCHALL "0a " pairs "${content}")
    string(REGEX MATCHALL "0d 0a " crlf "${content}")
    list(LENGTH pairs lines)
    list(LENGTH crlf windows_lines)
    if(lines EQUAL 0 OR NOT lines EQUAL windows_lines)
      message(FATAL_ERROR "${text} in the install has ${lines} lines, "
              "${windows_lines} of them with Windows line ends")
    endif()
  endforeach()
endif()
