# The library: its sources, the loadable module that hosts open, and the
# static form of the same code that unit tests link.

set(KELVORAN_SOURCES
  src/host/memory.cpp
  src/support/random_key.cpp
  src/host/handshake.cpp
  src/host/registration.cpp
  src/containers/total_map.cpp
  src/jobs/snapshot_list.cpp
  src/jobs/job_registry.cpp
  src/jobs/job_lock.cpp
  src/jobs/thread_records.cpp
  src/totals/operations.cpp
  src/totals/total_record.cpp
  src/totals/rt.cpp
  src/totals/reset_total.cpp
  src/totals/rt_who.cpp
  src/snapshot/save_state.cpp
  src/snapshot/restore_state.cpp
)
if(WIN32)
  list(APPEND KELVORAN_SOURCES src/host/dll_main.cpp)
endif()
list(TRANSFORM KELVORAN_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)

# The little-endian loads and stores, header only, for the reference host and
# the loader as well: the one place where any of the project's code turns a
# multi-byte field of a format into bytes and back.
add_library(kelvoran_little_endian INTERFACE)
target_include_directories(kelvoran_little_endian INTERFACE
  ${CMAKE_CURRENT_SOURCE_DIR}/src/support)

# No exceptions, no RTTI, nothing visible but what is marked for export.
set(KELVORAN_LIBRARY_FLAGS -fno-exceptions -fno-rtti -fvisibility=hidden
    -fvisibility-inlines-hidden)

function(kelvoran_add_code target kind)
  add_library(${target} ${kind} ${KELVORAN_SOURCES})
  target_include_directories(${target}
    PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_compile_options(${target} PRIVATE ${KELVORAN_LIBRARY_FLAGS})
  target_compile_definitions(${target} PRIVATE KELVORAN_BUILDING_LIBRARY)
endfunction()

# The production code, compiled once for the module.
kelvoran_add_code(kelvoran_objects OBJECT)

# The module is optimised across its source files (link-time optimisation)
# where the toolchain supports it: a call's steps lie in several files, and
# only then can the compiler inline them into one another. Sanitizer builds
# keep the plain build, and so do the 32-bit x86 builds: their machine-code
# checks read the objects, which must then hold the very code that ships.
include(CheckIPOSupported)
check_ipo_supported(RESULT KELVORAN_IPO LANGUAGES C CXX)
if(KELVORAN_SANITIZED OR KELVORAN_TARGET_I386)
  set(KELVORAN_IPO FALSE)
endif()
if(KELVORAN_IPO)
  set_target_properties(kelvoran_objects PROPERTIES
    INTERPROCEDURAL_OPTIMIZATION ON)
endif()

# The plug-in: a MODULE, loaded with dlopen and linked by nothing. It needs
# libc alone: linked by the C driver, with libgcc static, so that it never
# brings a second C++ runtime into its host.
add_library(kelvoran MODULE $<TARGET_OBJECTS:kelvoran_objects>)
set_target_properties(kelvoran PROPERTIES LINKER_LANGUAGE C PREFIX "lib")
if(KELVORAN_IPO)
  set_target_properties(kelvoran PROPERTIES INTERPROCEDURAL_OPTIMIZATION ON)
endif()
if(WIN32)
  # The version resource, from the project's version; it adds no export
  # and no import.
  enable_language(RC)
  configure_file(${CMAKE_CURRENT_SOURCE_DIR}/src/host/version.rc.in
                 ${CMAKE_CURRENT_BINARY_DIR}/kelvoran_version.rc @ONLY)
  target_sources(kelvoran PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/kelvoran_version.rc)
  set_target_properties(kelvoran PROPERTIES PREFIX "" LINK_DEPENDS
    ${KELVORAN_EXPORTS_DEF})
  target_link_options(kelvoran PRIVATE
    ${KELVORAN_EXPORTS_DEF} -static-libgcc -static)
elseif(EMSCRIPTEN)
  # A side module (cmake/emscripten-dynamic-linking.cmake) that exports the
  # eleven names alone, and imports its C library from the program that
  # loads it.
  list(TRANSFORM KELVORAN_EXPORT_NAMES PREPEND _ OUTPUT_VARIABLE exported)
  list(JOIN exported "," exported)
  target_link_options(kelvoran PRIVATE -sSIDE_MODULE=2
                      -sEXPORTED_FUNCTIONS=${exported})
  # Optimised across its files here too (CMake knows no IPO for this
  # compiler); it also keeps the side module's inline and template code
  # its own, which wasm-ld 14 otherwise exports and imports again, hidden
  # or not, so that any module could replace it.
  target_compile_options(kelvoran_objects PRIVATE -flto)
  target_link_options(kelvoran PRIVATE -flto)
else()
  set_target_properties(kelvoran PROPERTIES LINK_DEPENDS
    ${KELVORAN_EXPORTS_MAP})
  target_link_options(kelvoran PRIVATE
    -Wl,--version-script=${KELVORAN_EXPORTS_MAP}
    -Wl,--as-needed -static-libgcc)
  if(NOT KELVORAN_SANITIZED)
    # Every reference resolved at link time; the sanitizer runtimes are
    # the one exception, as the host process brings them.
    target_link_options(kelvoran PRIVATE -Wl,--no-undefined)
  endif()
endif()

# The same code for unit tests, with the allocation hooks compiled in.
kelvoran_add_code(kelvoran_testable STATIC)
target_compile_definitions(kelvoran_testable PUBLIC KELVORAN_ALLOCATION_HOOKS)
