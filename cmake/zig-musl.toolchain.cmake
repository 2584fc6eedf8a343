# Cross build for Linux on musl (Alpine and others) with Zig's C++ driver,
# which carries musl and libc++ for every target:
#   cmake -S . -B build/linux-x64-musl -DCMAKE_TOOLCHAIN_FILE=cmake/zig-musl.toolchain.cmake \
#         -DZIG_EXECUTABLE=/path/to/zig -DZIG_TARGET=x86_64-linux-musl
# ZIG_TARGET is x86_64-linux-musl or aarch64-linux-musl. tools/build-target.js
# passes both (Zig comes pinned from the npm registry: tools/release-tools/).
# -static-libstdc++ and -static-libgcc, which the modules are linked with,
# are what Zig does anyway: libc++ and its unwinder are always linked in.
#
# CMake takes a compiler as one program, so `zig c++ -target T` (and
# `zig cc`, `zig ar`, `zig ranlib`) are wrapped in small scripts in the build
# directory. Test programs run under qemu-user or directly where the musl
# loader is installed.
set(CMAKE_SYSTEM_NAME Linux)
if(NOT ZIG_TARGET)
  set(ZIG_TARGET "$ENV{ZIG_TARGET}")
endif()
if(NOT ZIG_EXECUTABLE)
  set(ZIG_EXECUTABLE "$ENV{ZIG_EXECUTABLE}")
endif()
if(NOT ZIG_EXECUTABLE OR NOT ZIG_TARGET MATCHES "^(x86_64|aarch64)-linux-musl$")
  message(FATAL_ERROR "zig-musl.toolchain.cmake needs ZIG_EXECUTABLE and ZIG_TARGET (x86_64-linux-musl or aarch64-linux-musl)")
endif()
# try_compile projects see these too.
set(CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZIG_EXECUTABLE ZIG_TARGET)
string(REGEX REPLACE "-.*" "" CMAKE_SYSTEM_PROCESSOR "${ZIG_TARGET}")

set(wrappers "${CMAKE_BINARY_DIR}/zig-wrappers")
file(MAKE_DIRECTORY "${wrappers}")
foreach(tool cc c++ ar ranlib)
  if(tool STREQUAL "cc" OR tool STREQUAL "c++")
    set(args "${tool} -target ${ZIG_TARGET}")
  else()
    set(args "${tool}")
  endif()
  set(script "${wrappers}/zig-${tool}")
  # Zig's linker driver takes the version script as a separate argument
  # (--version-script FILE), not as --version-script=FILE.
  file(WRITE "${script}.new" [=[#!/bin/sh
n=$#
while [ "$n" -gt 0 ]; do
  a=$1; shift; n=$((n - 1))
  case $a in
    --version-script=*) set -- "$@" --version-script -Xlinker "${a#--version-script=}" ;;
    -Wl,--version-script=*) set -- "$@" "-Wl,--version-script,${a#-Wl,--version-script=}" ;;
    *) set -- "$@" "$a" ;;
  esac
done
]=] "exec \"${ZIG_EXECUTABLE}\" ${args} \"$@\"\n")
  file(CHMOD "${script}.new" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  file(RENAME "${script}.new" "${script}")
endforeach()
set(CMAKE_C_COMPILER "${wrappers}/zig-cc")
set(CMAKE_CXX_COMPILER "${wrappers}/zig-c++")
set(CMAKE_AR "${wrappers}/zig-ar" CACHE FILEPATH "" FORCE)
set(CMAKE_RANLIB "${wrappers}/zig-ranlib" CACHE FILEPATH "" FORCE)

# The modules without their symbol tables and debug sections (about 1 MB in
# place of 5): Zig's libc++ is compiled with debug information.
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-s")

# Nothing of the build machine's glibc system is looked at.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
