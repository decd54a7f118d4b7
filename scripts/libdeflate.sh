#!/bin/sh
# Builds libdeflate 1.23, newer than Debian 12's 1.14, into DIR (default build/libdeflate-1.23):
# the shared library in DIR/lib with its CMake package, the header in DIR/include. A tree
# configured with CMAKE_PREFIX_PATH=DIR links it, so make test runs the unit tests against a
# libdeflate that refuses what 1.14 takes (a run of code lengths past the count, from 1.16).
# Does nothing when DIR holds a finished build of the same tarball. JOBS sets the build's jobs.
#
# The source is the upstream tarball of Debian 13's (trixie's) libdeflate package and nothing
# else of it; the newer one of unstable is not served. As scripts/lua5.5.sh does: a private apt
# configuration in DIR/apt (scripts/apt-private.sh) with deb-src entries for trixie, apt-get
# source --print-uris for the tarball's URI and SHA-256, and apt's own downloader, which checks
# that hash.
set -eu
dir=${1:-build/libdeflate-1.23}
tarball=libdeflate_1.23.orig.tar.gz
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}

[ "$(cat "$dir/built" 2>/dev/null)" = "$tarball" ] && exit 0
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
apt=$dir/apt

if [ ! -f "$dir/$tarball" ]; then
  SUITE=trixie sh "$(dirname "$0")/apt-private.sh" "$apt"
  export APT_CONFIG=$apt/apt.conf
  uris=$(apt-get source --print-uris -qq libdeflate) ||
    { echo "libdeflate: no libdeflate source package in trixie" >&2; exit 1; }
  line=$(echo "$uris" | awk -v name="$tarball" '$2 == name')
  if [ -z "$line" ]; then
    printf 'libdeflate: %s is not in the libdeflate source package:\n%s\n' "$tarball" "$uris" >&2
    exit 1
  fi
  uri=$(echo "$line" | awk '{print $1}' | tr -d "'")
  sha256=$(echo "$line" | awk '{print $4}')
  case $sha256 in SHA256:?*) ;; *) echo "libdeflate: no SHA-256 for $tarball: $line" >&2; exit 1 ;; esac
  /usr/lib/apt/apt-helper download-file "$uri" "$dir/$tarball.part" "$sha256"
  mv "$dir/$tarball.part" "$dir/$tarball"
fi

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
