# Cross build for Linux arm64 (glibc) with Debian's g++-aarch64-linux-gnu:
#   cmake -S . -B build/linux-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.toolchain.cmake
# Test programs run under qemu-user where it is installed.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
find_program(AARCH64_EMULATOR NAMES qemu-aarch64-static qemu-aarch64)
if(AARCH64_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${AARCH64_EMULATOR};-L;/usr/aarch64-linux-gnu")
endif()
