# Cross-compiling for WebAssembly (wasm32) with the Emscripten of a Linux
# machine (Debian's emscripten package). Programs that CMake or ctest runs
# go through Node. wasm32 addresses are 32 bits wide, so the host-facing
# blocks and nodes have their native layout here.
#
# The plug-in is an Emscripten side module (libkelvoran.wasm) and every
# program that loads it a main module: dlopen and dlsym work as on other
# systems, and a host reaches the library through its exports and its
# definition table alone.

# The platform file calls the processor x86 unless told otherwise, and the
# build would then take it for 32-bit x86 and ask for SSE2 arithmetic.
set(EMSCRIPTEN_SYSTEM_PROCESSOR wasm32)
include(/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake)

# Emscripten's optimiser runs under Node and imports acorn, which Debian
# installs as a system Node module, outside the optimiser's own search
# path: NODE_PATH names that folder for the checks that configuring links,
# and every link of the build runs with it too
# (cmake/emscripten-dynamic-linking.cmake).
set(KELVORAN_NODE_MODULES /usr/share/nodejs)
set(ENV{NODE_PATH} ${KELVORAN_NODE_MODULES})

# Node runs the tests. Emscripten 3.1.6 predates Node's own fetch: with
# Node 18 and later the generated loader takes the global fetch for a
# browser's and fails to read the .wasm file beside it, so that one is
# switched off.
find_program(KELVORAN_NODE NAMES node nodejs REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${KELVORAN_NODE};--no-experimental-fetch)

# Emscripten's platform file, read again by project(), says that the
# platform has no shared libraries; the settings of dynamic linking are
# made after it, in emscripten-dynamic-linking.cmake.
set(CMAKE_PROJECT_INCLUDE ${CMAKE_CURRENT_LIST_DIR}/emscripten-dynamic-linking.cmake)

# NODERAWFS: the programs under Node see the machine's own files, as the
# tests expect; EXIT_RUNTIME: main's return is the process's exit status,
# with the output streams flushed. The programs that load a module are main
# modules too (CMAKE_DL_LIBS, in emscripten-dynamic-linking.cmake).
set(CMAKE_EXE_LINKER_FLAGS_INIT
    "-sNODERAWFS=1 -sALLOW_MEMORY_GROWTH=1 -sEXIT_RUNTIME=1")
