#!/bin/sh
# make test-windows: qvravelin.dll cross-built with MinGW-w64 and tested under Wine, against
# Lua 5.1.5 (under lua.exe and LuaJIT's luajit.exe, which share lua51.dll's name and ABI) and
# Lua 5.4, all built here for Windows from Debian's source packages. Everything lands in
# $BUILD-windows/; Wine runs from a prefix of its own there and is stopped at the end.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
work=${BUILD:-build}-windows
case $work in /*) ;; *) work=$root/$work ;; esac
jobs=${JOBS:-6}
target=x86_64-w64-mingw32
cc=$target-gcc-posix
toolchain=$root/cmake/toolchains/$target.cmake
mkdir -p "$work/src" "$work/root"
src=$work/src
prefix=$work/root

# Debian's source packages, through a configuration of our own that adds deb-src entries.
sh "$root/scripts/apt-private.sh" "$work/apt"
if ! ls "$src"/lua5.1_*.orig.tar.* "$src"/lua5.4_*.orig.tar.* "$src"/luajit_*.orig.tar.* \
  "$src"/libdeflate_*.orig.tar.* >/dev/null 2>&1; then
  (cd "$src" && APT_CONFIG=$work/apt/apt.conf apt-get source --download-only -qq \
    lua5.1 lua5.4 luajit libdeflate)
fi

# The upstream tarball of a source package, unpacked afresh into $src/NAME.
unpack() {
  rm -rf "${src:?}/$1"
  mkdir -p "$src/$1"
  tar -xf "$(ls "$src"/"$1"_*.orig.tar.*)" -C "$src/$1"
  # Most tarballs hold one top folder; LuaJIT's holds the tree itself.
  set -- "$src/$1" "$(ls "$src/$1")"
  if [ "$(echo "$2" | wc -l)" -eq 1 ] && [ -d "$1/$2" ]; then
    mv "$1/$2"/* "$1/$2"/.[!.]* "$1/" 2>/dev/null || true
    rmdir "$1/$2"
  fi
}

# Lua as its own mingw target builds it (a DLL and lua.exe linked to it), plus the import
# library that target leaves out. $1: source package, $2: DLL name without .dll.
build_lua() {
  [ -f "$prefix/$1/.done" ] && return 0
  unpack "$1"
  case $1 in
    lua5.1) flags="MYCFLAGS=-DLUA_BUILD_AS_DLL MYLIBS= MYLDFLAGS=-s" ;;
    *) flags="SYSCFLAGS=-DLUA_BUILD_AS_DLL SYSLIBS= SYSLDFLAGS=-s" ;;
  esac
  # shellcheck disable=SC2086
  make -C "$src/$1/src" -j"$jobs" "CC=$cc -std=gnu99" "LUA_A=$2.dll" LUA_T=lua.exe \
    "AR=$cc -shared -Wl,--out-implib,lib$2.dll.a -o" "RANLIB=$target-strip --strip-unneeded" \
    $flags lua.exe >"$work/$1.log" 2>&1 || { tail -20 "$work/$1.log"; exit 1; }
  rm -rf "${prefix:?}/$1"
  mkdir -p "$prefix/$1/bin" "$prefix/$1/lib" "$prefix/$1/include"
  cp "$src/$1/src/lua.exe" "$src/$1/src/$2.dll" "$prefix/$1/bin/"
  cp "$src/$1/src/lib$2.dll.a" "$prefix/$1/lib/"
  (cd "$src/$1/src" && cp lua.h luaconf.h lualib.h lauxlib.h "$prefix/$1/include/")
  touch "$prefix/$1/.done"
}

build_luajit() {
  [ -f "$prefix/luajit/.done" ] && return 0
  unpack luajit
  make -C "$src/luajit" -j"$jobs" HOST_CC=gcc CROSS=$target- TARGET_SYS=Windows \
    >"$work/luajit.log" 2>&1 || { tail -20 "$work/luajit.log"; exit 1; }
  rm -rf "${prefix:?}/luajit"
  mkdir -p "$prefix/luajit/bin"
  cp "$src/luajit/src/luajit.exe" "$src/luajit/src/lua51.dll" "$prefix/luajit/bin/"
  touch "$prefix/luajit/.done"
}

# libdeflate's own Makefile; its install step leaves out the import library.
build_libdeflate() {
  [ -f "$prefix/libdeflate/.done" ] && return 0
  unpack libdeflate
  make -C "$src/libdeflate" -j"$jobs" CC=$cc AR=$target-ar PREFIX="$prefix/libdeflate" install \
    >"$work/libdeflate.log" 2>&1 || { tail -20 "$work/libdeflate.log"; exit 1; }
  cp "$src/libdeflate/libdeflate.lib" "$prefix/libdeflate/lib/"
  touch "$prefix/libdeflate/.done"
}

# GoogleTest from the sources Debian's libgtest-dev ships.
build_gtest() {
  [ -f "$prefix/gtest/.done" ] && return 0
  cmake -S /usr/src/googletest -B "$work/gtest-build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_GMOCK=OFF -DCMAKE_INSTALL_PREFIX="$prefix/gtest" \
    >"$work/gtest.log" 2>&1 &&
    cmake --build "$work/gtest-build" -j"$jobs" >>"$work/gtest.log" 2>&1 &&
    cmake --install "$work/gtest-build" >>"$work/gtest.log" 2>&1 ||
    { tail -20 "$work/gtest.log"; exit 1; }
  touch "$prefix/gtest/.done"
}

build_lua lua5.1 lua51
build_lua lua5.4 lua54
build_luajit
build_libdeflate
build_gtest

# Wine from a prefix of its own. Its server and services outlive the call that starts them and
# keep that call's output open, so they are started here with no pipe attached, and stopped
# whatever happens next.
export WINEPREFIX="$work/wine" WINEDEBUG=-all
# No Mono or Gecko installer prompts.
export WINEDLLOVERRIDES="mscoree,mshtml="
wineserver -k >/dev/null 2>&1 || true
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
mkdir -p "$WINEPREFIX"
wineserver -p </dev/null >/dev/null 2>&1
wineboot -i </dev/null >"$work/wineboot.log" 2>&1
# The DLLs the tests need at run time: zlib1.dll, libdeflate.dll and MinGW's C++ runtime (the
# module carries its own). Each interpreter finds its Lua DLL beside itself; the tests' own
# hosts find the tree's on WINEPATH.
winpath() { echo "Z:$1" | tr / '\\'; }
gcc_dlls=$(dirname "$($target-g++-posix -print-file-name=libstdc++-6.dll)")
dll_path="$(winpath /usr/$target/lib);$(winpath "$prefix/libdeflate/lib");$(winpath "$gcc_dlls")"
export WINEPATH

# One tree per Lua ABI, configured as a user would with the toolchain file, Lua's headers and
# its import library; ctest runs every program under Wine.
test_tree() {
  version=$1 lua=$2 implib=$3 hosts=$4
  tree=$work/$version
  WINEPATH="$(winpath "$prefix/$lua/bin");$dll_path"
  cmake -S "$root" -B "$tree" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQVRAVELIN_LUA_VERSION="$version" -DLUA_INCLUDE_DIR="$prefix/$lua/include" \
    -DLUA_LIBRARY="$prefix/$lua/lib/$implib" \
    -DCMAKE_FIND_ROOT_PATH="$prefix/libdeflate;$prefix/gtest" \
    -DCMAKE_CROSSCOMPILING_EMULATOR=wine -DQVRAVELIN_LUA_HOSTS="$hosts"
  cmake --build "$tree" -j"$jobs"
  (cd "$tree" && ctest --output-on-failure -j"$jobs")
}
test_tree 5.1 lua5.1 liblua51.dll.a "$prefix/lua5.1/bin/lua.exe;$prefix/luajit/bin/luajit.exe"
test_tree 5.4 lua5.4 liblua54.dll.a "$prefix/lua5.4/bin/lua.exe"

# zlib as its own Windows builds have named it, made from MinGW's: DIR/include with its headers,
# DIR/lib/IMPLIB an import library for DIR/bin/DLL, a copy of zlib1.dll under that name.
# $1: DIR, $2: IMPLIB, $3: DLL
fake_zlib() {
  rm -rf "$1"
  mkdir -p "$1/include" "$1/lib" "$1/bin"
  cp /usr/$target/include/zlib.h /usr/$target/include/zconf.h "$1/include/"
  cp /usr/$target/lib/zlib1.dll "$1/bin/$3"
  { echo EXPORTS; $target-objdump -p /usr/$target/lib/zlib1.dll |
    sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/s/^[[:space:]]*\[ *[0-9]*\] //p'; } >"$1/zlib.def"
  $target-dlltool -d "$1/zlib.def" -D "$3" -l "$1/lib/$2"
}

# The DLL as a Windows user's LuaRocks builds it, through the rockspec's Windows entries.
# LuaRocks takes the platforms from its configuration (they replace what it detects), and
# LUAROCKS_CROSS_COMPILING keeps its file operations those of the machine it runs on; CMake
# takes the toolchain file from CMAKE_TOOLCHAIN_FILE in the environment. Each build runs in a
# fresh copy of the checkout, as build.luarocks/ keeps the compiler it was first configured
# with, and installs into a tree of its own, from which each host then loads the module.
# $1: Lua version, $2: Lua's folder in $prefix, $3: its import library, $4: mingw32 (MinGW's
# names and tools) or windows (MSVC's), $5: zlib's prefix, $6: its import library, $7: its DLL,
# then the hosts.
rocks=$work/rocks
rock_build() {
  version=$1 lua=$2 implib=$3 platform=$4 zlib=$5 zlib_implib=$6 zlib_dll=$7
  shift 7
  name=$version-$zlib_implib-$zlib_dll
  tree=$rocks/tree-$name config=$rocks/config-$name.lua log=$rocks/$name.log
  platforms='"windows", "win32"'
  [ "$platform" = mingw32 ] && platforms="$platforms, \"mingw32\", \"mingw\""
  cat >"$config" <<CONFIG
platforms = { $platforms }
rocks_servers = {}
cmake_generator = "Unix Makefiles"
external_deps_dirs = { "$prefix/libdeflate", "/usr/$target" }
variables = {
  LUA_INCDIR = "$prefix/$lua/include",
  LUA_LIBDIR = "$prefix/$lua/lib",
  LUA_BINDIR = "$prefix/$lua/bin",
  LUALIB = "$implib",
  CC = "$cc", LD = "$cc", AR = "$target-ar", RANLIB = "$target-ranlib", RC = "$target-windres",
  MAKE = "make",
}
CONFIG
  rm -rf "$rocks/src" "$tree"
  mkdir -p "$rocks/src" "$rocks/home"
  (cd "$root" && tar -cf - --exclude='./build*' --exclude=./.git .) | tar -xf - -C "$rocks/src"
  (cd "$rocks/src" && HOME=$rocks/home LUAROCKS_CONFIG=$config LUAROCKS_CROSS_COMPILING=1 \
    CMAKE_TOOLCHAIN_FILE=$toolchain luarocks --lua-version "$version" make --tree "$tree" \
    qvravelin-1.0.0-1.rockspec ZLIB_DIR="$zlib") >"$log" 2>&1 || { cat "$log"; exit 1; }
  # FindZLIB picked the import library of the prefix LuaRocks found by the header.
  grep -q "Found ZLIB: $zlib/lib/$zlib_implib " "$log" ||
    { grep "ZLIB" "$log"; echo "rock $name: not linked with $zlib/lib/$zlib_implib"; exit 1; }
  dll=$tree/lib/lua/$version/qvravelin.dll
  ZLIB_DLL=$zlib_dll OBJDUMP=$target-objdump sh "$root/tests/exports.sh" "$dll" "$version"
  cmp "$root/types/qvravelin.lua" \
    "$tree/lib/luarocks/rocks-$version/qvravelin/1.0.0-1/share/qvravelin/types/qvravelin.lua"
  # zlib's DLL from its own prefix alone: MinGW's zlib1.dll is off the path.
  for host in "$@"; do
    WINEPATH="$(winpath "$prefix/$lua/bin");$(winpath "$prefix/libdeflate/lib");$(winpath "$zlib/bin")" \
      sh "$root/tests/c_host.sh" "wine $host" "$dll" "$root/tests/fixtures" "$rocks/work-$name" crlf
  done
  echo "rock $name: $zlib_implib and $zlib_dll found, linked and loaded"
}

# Lua 5.1 under every name zlib's builds have given it: MSVC's and MinGW's up to 1.3.1, then
# from 1.3.2; Lua 5.4 with MinGW's zlib as Debian ships it, found by LuaRocks itself.
for names in "windows zlib.lib zlib1.dll" "mingw32 libz.dll.a zlib1.dll" "windows z.lib z.dll" \
  "mingw32 libz.dll.a libz.dll"; do
  # shellcheck disable=SC2086
  set -- $names
  fake_zlib "$rocks/zlib-$2-$3" "$2" "$3"
  rock_build 5.1 lua5.1 liblua51.dll.a "$1" "$rocks/zlib-$2-$3" "$2" "$3" \
    "$prefix/lua5.1/bin/lua.exe" "$prefix/luajit/bin/luajit.exe"
done
rock_build 5.4 lua5.4 liblua54.dll.a mingw32 /usr/$target libz.dll.a zlib1.dll "$prefix/lua5.4/bin/lua.exe"
echo "test-windows: qvravelin.dll passed under Wine for Lua 5.1, LuaJIT and Lua 5.4, built by" \
  "CMake and by LuaRocks, with zlib under each of its names"
