#!/bin/sh
# Builds libdeflate 1.23, newer than Debian 12's 1.14, into DIR (default build/libdeflate-1.23):
# the shared library in DIR/lib with its CMake package, the header in DIR/include. A tree
# configured with CMAKE_PREFIX_PATH=DIR links it, so make test runs the unit tests against a
# libdeflate that refuses what 1.14 takes (a run of code lengths past the count, from 1.16).
# Does nothing when DIR holds a finished build of the same tarball. JOBS sets the build's jobs.
#
# The source is the upstream tarball of Debian 13's (trixie's) libdeflate package, fetched and
# checked by scripts/apt-tarball.sh; the newer one of unstable is not served.
set -eu
dir=${1:-build/libdeflate-1.23}
tarball=libdeflate_1.23.orig.tar.gz
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}

[ "$(cat "$dir/built" 2>/dev/null)" = "$tarball" ] && exit 0
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)

sh "$(dirname "$0")/apt-tarball.sh" trixie libdeflate "$tarball" "$dir"

rm -rf "$dir/src" "$dir/include" "$dir/lib" "$dir/built"
mkdir -p "$dir/src"
tar -xzf "$dir/$tarball" -C "$dir/src" --strip-components=1
# The library alone, shared: a static one would leave CMake's package without the shared
# target the project looks for first.
{
  cmake -S "$dir/src" -B "$dir/src/build" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$dir" -DCMAKE_INSTALL_LIBDIR=lib -DLIBDEFLATE_BUILD_STATIC_LIB=OFF \
    -DLIBDEFLATE_BUILD_GZIP=OFF &&
    cmake --build "$dir/src/build" -j "$jobs" &&
    cmake --install "$dir/src/build"
} >"$dir/build.log" 2>&1 || { cat "$dir/build.log" >&2; exit 1; }
echo "$tarball" >"$dir/built"
echo "libdeflate: $(sed -n 's/^#define LIBDEFLATE_VERSION_STRING[^"]*"\(.*\)"/\1/p' \
  "$dir/include/libdeflate.h") built in $dir"
