# Linux on 32-bit ARM (armhf: ARMv7, hard-float) with Debian's cross g++
# (g++-arm-linux-gnueabihf). QVRAVELIN_SYSROOT names a tree unpacked from the target's own Debian
# packages (zlib, libdeflate, Lua, GoogleTest and the run-time libraries), searched for the
# libraries and headers; the compiler keeps its own C library. Tests run under qemu-user with
# that tree as the loader's root.
#   cmake -S . -B build-armhf -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/arm-linux-gnueabihf.cmake \
#     -DQVRAVELIN_SYSROOT=/path/to/tree
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(triplet arm-linux-gnueabihf)
set(emulator qemu-arm-static)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
