#!/bin/sh
# examples/zfile.lua run by a host program: examples/c_host.c with Lua linked in statically,
# or an interpreter. The module binds to the host's Lua and its trace shares the host's
# standard output.
#   c_host.sh HOST MODULE FIXTURES WORK [lf|crlf]
# HOST is a command (an emulator's words may come first); MODULE the built module, whose
# folder and suffix make LUA_CPATH; crlf when the host's standard output ends lines so.
set -eu
host=$1 module=$2 fixtures=$3 work=$4 newline=${5:-lf}
cd "$(dirname "$0")/.."
rm -rf "$work"
mkdir -p "$work"
# The user's LUA_CPATH_5_x would come before LUA_CPATH, and LUA_INIT would run first.
for v in "" _5_2 _5_3 _5_4 _5_5; do unset "LUA_INIT$v" "LUA_PATH$v" "LUA_CPATH$v"; done
export LUA_CPATH="$(dirname "$module")/?.${module##*.}"
cr=$(printf '\r')
[ "$newline" = crlf ] && eol=$cr || eol=""

# shellcheck disable=SC2086
$host examples/zfile.lua gunzip "$fixtures/gzip/pigz-11.gz" "$work/plain.txt" >"$work/trace"
cmp "$work/plain.txt" "$fixtures/plain.txt"
grep -qx "zlib: inflate 0, inflate end 0$eol" "$work/trace"
# Every trace line ends as the platform ends a line, and only so.
if [ "$newline" = crlf ]; then stray=$(grep -cv "$cr\$" "$work/trace" || true); else
  stray=$(grep -c "$cr" "$work/trace" || true)
fi
[ "$stray" -eq 0 ] || { echo "c_host: $stray trace lines do not end in $newline" >&2; exit 1; }

# shellcheck disable=SC2086
$host examples/zfile.lua compress "$fixtures/plain.txt" "$work/plain.zz"
# shellcheck disable=SC2086
$host examples/zfile.lua uncompress "$work/plain.zz" "$work/restored.txt"
cmp "$work/restored.txt" "$fixtures/plain.txt"

# A damaged member is refused with the module's message and status 1.
# shellcheck disable=SC2086
if $host examples/zfile.lua gunzip "$fixtures/gzip/damaged.gz" "$work/damaged" \
  >/dev/null 2>"$work/error"; then
  echo "c_host: damaged.gz was not refused" >&2
  exit 1
fi
tr -d '\r' <"$work/error" | grep -q ': input data corrupted$'
echo "c_host: zfile.lua ran with the module under $host"
