#!/bin/sh
# Builds GoogleTest (gtest and gtest_main) with clang++ and libc++ into DIR (default
# build/googletest-libc++), installed with its CMake package, for make test-libcxx: Debian's
# libgtest.a is built for libstdc++, so a libc++ tree cannot link it. Does nothing when DIR
# holds a finished build of the same tarball. JOBS sets the build's jobs.
#
# The source is the upstream tarball of this machine's own googletest source package, the
# version its libgtest-dev has, fetched by apt-get source through a private apt configuration
# (scripts/apt-private.sh), which checks it against the archive's signed hashes.
set -eu
dir=${1:-build/googletest-libc++}
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}

built=$(cat "$dir/built" 2>/dev/null || true)
[ -n "$built" ] && [ -f "$dir/$built" ] && exit 0
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)

sh "$(dirname "$0")/apt-private.sh" "$dir/apt"
rm -f "$dir"/googletest_*
(cd "$dir" && APT_CONFIG=$dir/apt/apt.conf apt-get source --download-only -qq googletest)
tarball=$(cd "$dir" && ls googletest_*.orig.tar.*)

rm -rf "$dir/src" "$dir/include" "$dir/lib" "$dir/built"
mkdir -p "$dir/src"
tar -xf "$dir/$tarball" -C "$dir/src" --strip-components=1
# The project's tests use no gmock.
{
  cmake -S "$dir/src" -B "$dir/src/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_CXX_FLAGS=-stdlib=libc++ \
    -DCMAKE_INSTALL_PREFIX="$dir" -DCMAKE_INSTALL_LIBDIR=lib -DBUILD_GMOCK=OFF &&
    cmake --build "$dir/src/build" -j "$jobs" &&
    cmake --install "$dir/src/build"
} >"$dir/build.log" 2>&1 || { cat "$dir/build.log" >&2; exit 1; }
echo "$tarball" >"$dir/built"
echo "googletest: $tarball built with libc++ in $dir"
