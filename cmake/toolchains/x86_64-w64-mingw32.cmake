# Windows on x86-64 with Debian's MinGW-w64 (g++-mingw-w64-x86-64): qvravelin.dll.
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/x86_64-w64-mingw32.cmake \
#     -DLUA_INCLUDE_DIR=... -DLUA_LIBRARY=.../liblua51.dll.a -DCMAKE_FIND_ROOT_PATH=<prefixes>
# CMAKE_FIND_ROOT_PATH names the prefixes of the Windows builds of libdeflate (and GoogleTest
# for the tests); MinGW's own tree, which holds zlib, is searched after them. The posix
# threading variant of the compiler, since the tests use std::thread.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(triplet x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${triplet}-windres)

# Prefixes handed over as CMAKE_PREFIX_PATH or ZLIB_ROOT, as LuaRocks hands LIBDEFLATE_DIR and
# ZLIB_DIR, are Windows builds too: searched as roots, not as folders below one.
list(APPEND CMAKE_FIND_ROOT_PATH ${CMAKE_PREFIX_PATH} ${ZLIB_ROOT} /usr/${triplet})
list(REMOVE_DUPLICATES CMAKE_FIND_ROOT_PATH)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config reads the target's files alone, never the build machine's.
set(pc_dirs "")
foreach(dir ${CMAKE_FIND_ROOT_PATH})
  list(APPEND pc_dirs ${dir}/lib/pkgconfig)
endforeach()
string(REPLACE ";" ":" pc_dirs "${pc_dirs}")
set(ENV{PKG_CONFIG_LIBDIR} "${pc_dirs}")
