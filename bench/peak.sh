#!/bin/sh
# Peak memory of uncompress and gzuncompress, one call in a fresh process per stream, as a
# multiple of the output: resident, then address space, each over what the process held before the call
# (bench/peak.lua). Twice the output is the block and the Lua string made from it.
#   sh bench/peak.sh MODULE.so [HOST]     HOST defaults to lua5.1 and must match MODULE's ABI
# The streams are written by bench/corpora.py into $BENCH_BUILD/corpus (default build-bench), of
# BENCH_CORPORA (default "text binary logs terse zeros") at BENCH_SIZES (default 1 MiB, 16 MiB);
# BENCH_PEAK_OPERATIONS picks the functions (default "uncompress gzuncompress").
set -eu
module=${1:?usage: sh bench/peak.sh MODULE.so [HOST]}
module=$(cd "$(dirname "$module")" && pwd)/$(basename "$module")
host=${2:-lua5.1}
cd "$(dirname "$0")/.."
build=${BENCH_BUILD:-build-bench}
sizes=${BENCH_SIZES:-1048576 16777216}
corpora=${BENCH_CORPORA:-text binary logs terse zeros}
operations=${BENCH_PEAK_OPERATIONS:-uncompress gzuncompress}
# Only the module given loads, and no code runs before the script.
for v in "" _5_2 _5_3 _5_4 _5_5; do unset "LUA_INIT$v" "LUA_PATH$v" "LUA_CPATH$v"; done
/usr/bin/python3 bench/corpora.py "$build/corpus" "$corpora" "$sizes"
for op in $operations; do
  case $op in uncompress) ext=z ;; gzuncompress) ext=gz ;; *) echo "peak: no $op" >&2; exit 1 ;; esac
  echo "$op under $host, $module"
  echo
  echo "| stream | output | ratio | resident × output | address space × output |"
  echo "|---|---:|---:|---:|---:|"
  for size in $sizes; do
    for corpus in $corpora; do
      # gzuncompress's trace shares standard output with the row.
      "$host" bench/peak.lua "$module" "$build/corpus/$corpus-$size.$ext" "$corpus" | grep -v '^zlib: '
    done
  done
  echo
done
