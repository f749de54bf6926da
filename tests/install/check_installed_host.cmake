# Installs the build under a prefix of its own and runs the installed host
# there with no --library: it must find the installed plug-in, not the one
# of the build, and print the demo's report from the installed examples.
#
#   cmake -DBUILD_DIR=... [-DSOURCE_DIR=...] -DSTAGE=... -DHOST=bin/kelvoran-host
#         -DPLUGIN=lib/.../libkelvoran.so -DEXAMPLES=share/doc/.../examples
#         -DEXPECTED=tests/golden/expected/sales.txt [-DEMULATOR=wine]
#         -P check_installed_host.cmake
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
