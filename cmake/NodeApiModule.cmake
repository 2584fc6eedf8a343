# node_api_module(<target>): makes a MODULE library a Node-API addon for the
# platform being built for. Every native module of the project goes through
# it, so that all of them are built, linked and exported the same way:
#
#   - named <target>.node, in <build>/Release for every generator;
#   - compiled against the Node-API headers of the node-api-headers package
#     (cmake-js passes them in CMAKE_JS_INC; a plain CMake build asks node);
#   - exporting napi_register_module_v1 and nothing else;
#   - carrying its own C++ runtime, so that it loads on systems whose C++
#     runtime is older than the build machine's, or absent (Windows);
#   - linked against the runtime's Node-API, which the process that loads the
#     module provides: left undefined on ELF and Mach-O, imported from
#     node.exe on Windows.
#
# Nothing is downloaded: the Windows import library is made at build time
# from the .def file that node-api-headers ships.
include_guard(GLOBAL)
include(CheckLinkerFlag)

# MSVC: every target of the project on the static C runtime (/MT), as the
# modules are; objects built for /MD and /MT do not link together.
if(NOT DEFINED CMAKE_MSVC_RUNTIME_LIBRARY)
  set(CMAKE_MSVC_RUNTIME_LIBRARY "MultiThreaded$<$<CONFIG:Debug>:Debug>")
endif()

# The one exported symbol: a version script for ELF linkers, a list for
# Apple's (whose symbol names start with an underscore).
set(NODE_API_EXPORTS_MAP "${CMAKE_SOURCE_DIR}/boundary/exports.map")
set(NODE_API_EXPORTS_LIST "${CMAKE_BINARY_DIR}/node_api_exports.txt")
if(APPLE)
  file(WRITE "${NODE_API_EXPORTS_LIST}" "_napi_register_module_v1\n")
endif()

if(NOT CMAKE_JS_INC)
  execute_process(
    COMMAND "${NODE_EXECUTABLE}" -p "require('node-api-headers').include_dir"
    WORKING_DIRECTORY "${CMAKE_SOURCE_DIR}"
    OUTPUT_VARIABLE CMAKE_JS_INC
    OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE NODE_API_HEADERS_FOUND)
  if(NOT NODE_API_HEADERS_FOUND EQUAL 0 OR NOT EXISTS "${CMAKE_JS_INC}/node_api.h")
    message(FATAL_ERROR "The Node-API headers of node-api-headers were not found (run npm install)")
  endif()
endif()

# ELF with a GNU-compatible linker (GNU ld, gold, lld, mold): the exports are
# given by a version script, and the object is marked never to be unloaded
# (see boundary/module_pin.cc). Other ELF linkers rely on the hidden default
# visibility alone.
set(NODE_API_GNU_LINKER OFF)
if(NOT WIN32 AND NOT APPLE)
  check_linker_flag(CXX "-Wl,--version-script=${NODE_API_EXPORTS_MAP}" NODE_API_LINKER_VERSION_SCRIPT)
  check_linker_flag(CXX "-Wl,--no-undefined-version" NODE_API_LINKER_NO_UNDEFINED_VERSION)
  check_linker_flag(CXX "-Wl,-z,nodelete" NODE_API_LINKER_NODELETE)
  check_linker_flag(CXX "-Wl,--wrap=malloc" NODE_API_LINKER_WRAP)
  if(NODE_API_LINKER_VERSION_SCRIPT)
    set(NODE_API_GNU_LINKER ON)
  endif()
endif()

# Windows: an import library for the Node-API functions, which node.exe
# exports. MSVC's lib.exe and MinGW's dlltool each make one from the .def
# file. (cmake-js names a node.lib of its own in CMAKE_JS_LIB and leaves it
# to the project to make: this one is made the same way and used instead,
# with or without cmake-js.)
if(WIN32 AND NOT TARGET node_api_import_library)
  execute_process(
    COMMAND "${NODE_EXECUTABLE}" -p "require('node-api-headers').def_paths.node_api_def"
    WORKING_DIRECTORY "${CMAKE_SOURCE_DIR}"
    OUTPUT_VARIABLE NODE_API_DEF
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT EXISTS "${NODE_API_DEF}")
    message(FATAL_ERROR "def/node_api.def of node-api-headers was not found (run npm install)")
  endif()
  if(MSVC)
    set(NODE_API_IMPORT_LIBRARY "${CMAKE_BINARY_DIR}/node_api/node.lib")
    set(machine "${MSVC_CXX_ARCHITECTURE_ID}")
    if(NOT machine)
      set(machine x64)
    endif()
    set(make_import_library "${CMAKE_AR}" "/nologo" "/def:${NODE_API_DEF}"
        "/out:${NODE_API_IMPORT_LIBRARY}" "/machine:${machine}")
  else()
    if(NOT CMAKE_DLLTOOL)
      find_program(CMAKE_DLLTOOL NAMES x86_64-w64-mingw32-dlltool dlltool REQUIRED)
    endif()
    # A delay-load import library (-y), for the hook of
    # mingw_delay_load_hook.cc.
    set(NODE_API_IMPORT_LIBRARY "${CMAKE_BINARY_DIR}/node_api/libnode_api_delay.a")
    set(make_import_library "${CMAKE_DLLTOOL}" -d "${NODE_API_DEF}" -y "${NODE_API_IMPORT_LIBRARY}"
        -D node.exe)
  endif()
  add_custom_command(
    OUTPUT "${NODE_API_IMPORT_LIBRARY}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_BINARY_DIR}/node_api"
    COMMAND ${make_import_library}
    DEPENDS "${NODE_API_DEF}"
    COMMENT "Making the Node-API import library from node-api-headers' node_api.def"
    VERBATIM)
  add_custom_target(node_api_import_library DEPENDS "${NODE_API_IMPORT_LIBRARY}")
endif()

# MSVC: node.exe is loaded late, through the delay-load hook of cmake-js,
# which binds it to the process image, so that a renamed node.exe or another
# host that exports Node-API loads the module too.
if(MSVC AND NOT NODE_API_DELAY_LOAD_HOOK)
  if(CMAKE_JS_SRC)
    set(NODE_API_DELAY_LOAD_HOOK "${CMAKE_JS_SRC}")
  else()
    execute_process(
      COMMAND "${NODE_EXECUTABLE}" -p
              "require('path').join(require('path').dirname(require.resolve('cmake-js/package.json')), 'lib', 'cpp', 'win_delay_load_hook.cc')"
      WORKING_DIRECTORY "${CMAKE_SOURCE_DIR}"
      OUTPUT_VARIABLE NODE_API_DELAY_LOAD_HOOK
      OUTPUT_STRIP_TRAILING_WHITESPACE)
  endif()
endif()

# SHARED_RUNTIME leaves the C++ runtime shared, for test builds that wrap
# malloc and free: the runtime's own allocations, linked in, would go through
# the wrappers too.
function(node_api_module target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "SHARED_RUNTIME" "" "")
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    SUFFIX ".node"
    # A generator expression keeps multi-configuration generators (Visual
    # Studio, Xcode) from adding a folder per configuration: the loader looks
    # in build/Release.
    LIBRARY_OUTPUT_DIRECTORY "$<1:${CMAKE_BINARY_DIR}/Release>"
    RUNTIME_OUTPUT_DIRECTORY "$<1:${CMAKE_BINARY_DIR}/Release>"
    MSVC_RUNTIME_LIBRARY "MultiThreaded$<$<CONFIG:Debug>:Debug>")
  target_include_directories(${target} PRIVATE ${CMAKE_JS_INC})
  target_compile_definitions(${target} PRIVATE BUILDING_NODE_EXTENSION)

  if(APPLE)
    # The Node-API functions are found in the process at load time.
    target_link_options(${target} PRIVATE
      "LINKER:-undefined,dynamic_lookup"
      "LINKER:-exported_symbols_list,${NODE_API_EXPORTS_LIST}")
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${NODE_API_EXPORTS_LIST}")
  elseif(WIN32)
    add_dependencies(${target} node_api_import_library)
    target_link_libraries(${target} PRIVATE "${NODE_API_IMPORT_LIBRARY}")
    if(MSVC)
      target_sources(${target} PRIVATE "${NODE_API_DELAY_LOAD_HOOK}")
      target_link_options(${target} PRIVATE "/DELAYLOAD:NODE.EXE")
      target_link_libraries(${target} PRIVATE delayimp)
    else()
      # MinGW: node.exe delay-loaded as with MSVC; no libstdc++, libgcc or
      # winpthread DLL beside the module, and only the symbol marked
      # dllexport (napi_register_module_v1) exported.
      target_sources(${target} PRIVATE "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/mingw_delay_load_hook.cc")
      target_link_options(${target} PRIVATE -static "LINKER:--exclude-all-symbols")
    endif()
  else()
    if(NOT WHATWG_SANITIZE AND NOT arg_SHARED_RUNTIME)
      # The sanitizers' runtimes expect the system's shared C++ runtime.
      # glibc_compat.cc keeps the runtime linked in from needing a newer
      # glibc than the oldest Node.js runs on.
      target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
      target_sources(${target} PRIVATE "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/glibc_compat.cc")
    endif()
    if(NODE_API_GNU_LINKER)
      target_link_options(${target} PRIVATE "LINKER:--version-script=${NODE_API_EXPORTS_MAP}")
      set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${NODE_API_EXPORTS_MAP}")
      if(NODE_API_LINKER_NO_UNDEFINED_VERSION)
        target_link_options(${target} PRIVATE "LINKER:--no-undefined-version")
      endif()
    endif()
    if(NODE_API_LINKER_NODELETE)
      target_link_options(${target} PRIVATE "LINKER:-z,nodelete")
      target_compile_definitions(${target} PRIVATE NODE_API_MODULE_NODELETE)
    endif()
  endif()
endfunction()

# node_api_library(<target>): a static library of code that calls Node-API,
# linked into modules: compiled as their own sources are. On Windows it
# names the import library itself, so that the linker, which reads
# libraries in order, finds the Node-API functions after it.
function(node_api_library target)
  target_include_directories(${target} PUBLIC ${CMAKE_JS_INC})
  target_compile_definitions(${target} PUBLIC BUILDING_NODE_EXTENSION)
  if(WIN32)
    add_dependencies(${target} node_api_import_library)
    target_link_libraries(${target} PUBLIC "${NODE_API_IMPORT_LIBRARY}")
  elseif(NOT APPLE AND NODE_API_LINKER_NODELETE)
    target_compile_definitions(${target} PUBLIC NODE_API_MODULE_NODELETE)
  endif()
endfunction()
