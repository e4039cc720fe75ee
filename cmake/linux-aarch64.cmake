# Linux on 64-bit Arm with Debian's cross compiler; programs run under
# qemu-aarch64 with the cross compiler's system libraries.
#   cmake -S . -B build-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/linux-aarch64.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(floodsum_triple aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${floodsum_triple}-gcc)
set(CMAKE_CXX_COMPILER ${floodsum_triple}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${floodsum_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /usr/${floodsum_triple})
