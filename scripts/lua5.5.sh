#!/bin/sh
# Builds Lua 5.5, which Debian 12 does not package, into DIR (default build/lua-5.5): its
# headers in DIR/include, the static library DIR/lib/liblua5.5.a and the interpreter
# DIR/bin/lua5.5, linked with -Wl,-E so that C modules bind to its Lua. Does nothing when DIR
# holds a finished build of the same tarball. JOBS sets make's jobs.
#
# The source is the upstream tarball of Debian's unstable lua5.5 package, fetched and checked by
# scripts/apt-tarball.sh.
set -eu
dir=${1:-build/lua-5.5}
tarball=lua5.5_5.5.1.orig.tar.gz
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}

[ "$(cat "$dir/built" 2>/dev/null)" = "$tarball" ] && exit 0
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)

sh "$(dirname "$0")/apt-tarball.sh" unstable lua5.5 "$tarball" "$dir"

rm -rf "$dir/src" "$dir/include" "$dir/lib" "$dir/bin" "$dir/built"
mkdir -p "$dir/src" "$dir/include" "$dir/lib" "$dir/bin"
tar -xzf "$dir/$tarball" -C "$dir/src" --strip-components=1
# Lua's own linux target: -DLUA_USE_LINUX, and -Wl,-E for the interpreter.
make -C "$dir/src" -j "$jobs" linux >"$dir/build.log" 2>&1 || { cat "$dir/build.log" >&2; exit 1; }
(cd "$dir/src/src" && cp lua.h luaconf.h lualib.h lauxlib.h lua.hpp "$dir/include/")
cp "$dir/src/src/liblua.a" "$dir/lib/liblua5.5.a"
cp "$dir/src/src/lua" "$dir/bin/lua5.5"
echo "$tarball" >"$dir/built"
echo "lua5.5: $("$dir/bin/lua5.5" -v) built in $dir"
