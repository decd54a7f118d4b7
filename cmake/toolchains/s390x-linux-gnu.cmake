# Linux on s390x with Debian's cross g++ (g++-s390x-linux-gnu). QVRAVELIN_SYSROOT names a tree
# unpacked from the target's own Debian packages (zlib, libdeflate, Lua, GoogleTest and the
# run-time libraries), searched for the libraries and headers; the compiler keeps its own
# C library. Tests run under qemu-user with that tree as the loader's root.
#   cmake -S . -B build-s390x -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/s390x-linux-gnu.cmake \
#     -DQVRAVELIN_SYSROOT=/path/to/tree
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(triplet s390x-linux-gnu)
set(emulator qemu-s390x-static)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
