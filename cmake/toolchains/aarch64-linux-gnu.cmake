# Linux on aarch64 with Debian's cross g++ (g++-aarch64-linux-gnu). QVRAVELIN_SYSROOT names a tree
# unpacked from the target's own Debian packages (zlib, libdeflate, Lua, GoogleTest and the
# run-time libraries), searched for the libraries and headers; the compiler keeps its own
# C library. Tests run under qemu-user with that tree as the loader's root.
#   cmake -S . -B build-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64-linux-gnu.cmake \
#     -DQVRAVELIN_SYSROOT=/path/to/tree
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(triplet aarch64-linux-gnu)
set(emulator qemu-aarch64-static)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
