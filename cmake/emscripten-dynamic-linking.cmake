# Dynamic linking on Emscripten, read after every project() of a build with
# cmake/emscripten.cmake: every object position-independent, a module a
# side module named like a module elsewhere (lib prefix, .wasm suffix).

set_property(GLOBAL PROPERTY TARGET_SUPPORTS_SHARED_LIBS TRUE)
add_compile_options(-fPIC)
set(CMAKE_SHARED_MODULE_PREFIX lib)
set(CMAKE_SHARED_MODULE_SUFFIX .wasm)

# A module exports what its code leaves visible (SIDE_MODULE=1) unless its
# own link options say otherwise: they come after the default, and the last
# setting of an option wins.
foreach(language C CXX)
  set(CMAKE_SHARED_MODULE_CREATE_${language}_FLAGS "-sSIDE_MODULE=1")
  set(CMAKE_${language}_CREATE_SHARED_MODULE
      "<CMAKE_${language}_COMPILER> <LANGUAGE_COMPILE_FLAGS> <CMAKE_SHARED_MODULE_CREATE_${language}_FLAGS> <LINK_FLAGS> -o <TARGET> <OBJECTS> <LINK_LIBRARIES>")
endforeach()

# Every link runs the optimiser, which needs NODE_PATH (cmake/emscripten.cmake).
set_property(GLOBAL PROPERTY RULE_LAUNCH_LINK
  "${CMAKE_COMMAND} -E env NODE_PATH=${KELVORAN_NODE_MODULES}")

# A program that loads a module is a main module: what it links for dlopen
# (CMAKE_DL_LIBS, as the loader and every host do) is the main module's
# options. It keeps of the C library only what it uses and what it
# exports; it exports what the modules import. Emscripten's C library has
# some of its functions in JavaScript: those are named to be included too.
# The job registry's lock and its threads' records need the pthread
# functions where the library is built with threads; a build without
# threads uses none of them (its C library has them as stubs), and they
# are exported all the same.
set(KELVORAN_WASM_MODULE_IMPORTS malloc calloc free memcpy memset strnlen
    strncpy getpid clock_gettime getentropy __cxa_atexit pthread_once
    pthread_mutex_lock pthread_mutex_unlock pthread_key_create
    pthread_key_delete pthread_setspecific)
set(in_javascript clock_gettime getentropy)
list(TRANSFORM KELVORAN_WASM_MODULE_IMPORTS PREPEND _ OUTPUT_VARIABLE exported)
list(JOIN exported "," exported)
list(JOIN in_javascript "," in_javascript)
set(CMAKE_DL_LIBS -sMAIN_MODULE=2 -sEXPORTED_FUNCTIONS=_main,${exported}
    -sDEFAULT_LIBRARY_FUNCS_TO_INCLUDE=${in_javascript})
unset(exported)
unset(in_javascript)
