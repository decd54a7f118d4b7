#!/bin/sh
# examples/c_host.c, with Lua linked in statically, runs examples/zfile.lua: the module binds to
# the program's own Lua and its trace shares the program's standard output.
set -eu
host=$1 module_dir=$2 fixtures=$3 work=$4
cd "$(dirname "$0")/.."
rm -rf "$work"
mkdir -p "$work"
export LUA_CPATH="$module_dir/?.so"

"$host" examples/zfile.lua gunzip "$fixtures/gzip/pigz-11.gz" "$work/plain.txt" >"$work/trace"
cmp "$work/plain.txt" "$fixtures/plain.txt"
grep -qx 'zlib: inflate 0, inflate end 0' "$work/trace"

"$host" examples/zfile.lua compress "$fixtures/plain.txt" "$work/plain.zz"
"$host" examples/zfile.lua uncompress "$work/plain.zz" "$work/restored.txt"
cmp "$work/restored.txt" "$fixtures/plain.txt"

# A damaged member is refused with the module's message and status 1.
if "$host" examples/zfile.lua gunzip "$fixtures/gzip/damaged.gz" "$work/damaged" \
  >/dev/null 2>"$work/error"; then
  echo "c_host: damaged.gz was not refused" >&2
  exit 1
fi
grep -q ': input data corrupted$' "$work/error"
echo "c_host: zfile.lua ran with the module under a static Lua"
