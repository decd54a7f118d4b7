#!/bin/sh
# Compresses a real file with one Lua host and restores it with the other: the same
# qvravelin.so serves both. Restores it once more under Lua 5.4, with the module built for 5.4
# (in $BUILD-5.4). Then gunzips what gzip made of it.
set -eu
cd "$(dirname "$0")/.."
build=${BUILD:-build}
# Only the pattern below says where the module is: Lua 5.2 and later read their own
# LUA_CPATH_5_x before LUA_CPATH, and LUA_INIT runs code, so none of the user's stays. The
# pattern names the built file alone, never a qvravelin.so of the current folder.
for v in "" _5_2 _5_3 _5_4 _5_5; do unset "LUA_INIT$v" "LUA_PATH$v" "LUA_CPATH$v"; done
export LUA_CPATH="$build/?.so"

in=/usr/share/common-licenses/GPL-3
[ -r "$in" ] || in=README.md
name=$(basename "$in")
mkdir -p "$build/demo"

lua5.1 examples/zfile.lua compress "$in" "$build/demo/$name.zz"
luajit examples/zfile.lua uncompress "$build/demo/$name.zz" "$build/demo/$name"
cmp "$in" "$build/demo/$name"
echo "demo: $in restored byte for byte (compressed by lua5.1, restored by luajit)"
LUA_CPATH="$build-5.4/?.so" lua5.4 examples/zfile.lua uncompress "$build/demo/$name.zz" \
  "$build/demo/$name.lua5.4"
cmp "$in" "$build/demo/$name.lua5.4"
echo "demo: restored byte for byte by lua5.4 too, with $build-5.4/qvravelin.so"

# gzuncompress traces on standard output; the restored bytes go only to the file.
gzip -9 -c "$in" >"$build/demo/$name.gz"
lua5.1 examples/zfile.lua gunzip "$build/demo/$name.gz" "$build/demo/$name.gunzipped"
cmp "$in" "$build/demo/$name.gunzipped"
echo "demo: $build/demo/$name.gz, made by gzip, restored byte for byte by zfile gunzip"
