# libdeflate, as the target QV_LIBDEFLATE names. The codec takes its CRC-32 and Adler-32
# checksums; the unit tests and the benchmark also use its decompressor.
#
# Three ways to find it, each for a libdeflate the one before misses:
# - its CMake package, which it ships from 1.15 on (a build of its own, as make test-libdeflate
#   makes, found through CMAKE_PREFIX_PATH);
# - pkg-config, for the distributions' packages of older releases, which ship a libdeflate.pc and
#   no CMake package (Debian 12's 1.14);
# - the header and the library by name, for a build with neither, as on Windows, where
#   pkg-config is seldom at hand and the library is libdeflate.lib or libdeflate.dll.a.
find_package(libdeflate CONFIG QUIET)
if(TARGET libdeflate::libdeflate_shared)
  set(QV_LIBDEFLATE libdeflate::libdeflate_shared)
  message(STATUS "libdeflate: its CMake package in ${libdeflate_DIR}")
  return()
endif()

find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND)
  pkg_check_modules(LIBDEFLATE QUIET IMPORTED_TARGET libdeflate)
endif()
if(TARGET PkgConfig::LIBDEFLATE)
  set(QV_LIBDEFLATE PkgConfig::LIBDEFLATE)
  message(STATUS "libdeflate: pkg-config's ${LIBDEFLATE_LINK_LIBRARIES}")
  return()
endif()

find_path(LIBDEFLATE_INCLUDE_DIR libdeflate.h)
find_library(LIBDEFLATE_LIBRARY NAMES deflate libdeflate)
if(NOT LIBDEFLATE_INCLUDE_DIR OR NOT LIBDEFLATE_LIBRARY)
  message(FATAL_ERROR "libdeflate not found: set CMAKE_PREFIX_PATH to its prefix")
endif()
add_library(qv_libdeflate INTERFACE)
target_include_directories(qv_libdeflate INTERFACE ${LIBDEFLATE_INCLUDE_DIR})
target_link_libraries(qv_libdeflate INTERFACE ${LIBDEFLATE_LIBRARY})
set(QV_LIBDEFLATE qv_libdeflate)
message(STATUS "libdeflate: ${LIBDEFLATE_LIBRARY}, found by name")
