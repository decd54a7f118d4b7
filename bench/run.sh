#!/bin/sh
# The benchmark behind make bench: builds the module and the ideal binding for each host's Lua
# version, writes the inputs once, times every host and Python, measures peak memory at 64 MiB,
# and writes bench/results.md and bench/results.png.
# Knobs: BENCH_SIZES (bytes, default "1024 65536 1048576 16777216 67108864"), BENCH_CORPORA,
# BENCH_RUNS (best of, default 5), BENCH_HOSTS (default "lua5.1 luajit lua5.4"), BENCH_BUILD.
set -eu
cd "$(dirname "$0")/.."
build=${BENCH_BUILD:-build-bench}
sizes=${BENCH_SIZES:-1024 65536 1048576 16777216 67108864}
corpora=${BENCH_CORPORA:-text binary random zeros}
runs=${BENCH_RUNS:-5}
hosts=${BENCH_HOSTS:-lua5.1 luajit lua5.4}
python=/usr/bin/python3  # Debian's, over the system zlib the module uses too

# A host's Lua ABI, and the build for it: $build for 5.1 (LuaJIT's too), $build-<version> else.
abi() { "$1" -e 'io.write((_VERSION:gsub("^Lua ", "")))'; }
tree() { if [ "$1" = 5.1 ]; then echo "$build"; else echo "$build-$1"; fi; }
cpath() { t=$(tree "$(abi "$1")"); echo "$t/?.so;$t/bench/?.so;;"; }

built=" "
for host in $hosts; do
  version=$(abi "$host")
  case $built in *" $version "*) continue ;; esac
  built="$built$version "
  cmake -S . -B "$(tree "$version")" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQVRAVELIN_BENCH=ON \
    -DQVRAVELIN_TESTS=OFF -DQVRAVELIN_LUA_VERSION="$version" >/dev/null
  cmake --build "$(tree "$version")" -j "$(nproc)" >/dev/null
done

echo "bench: writing inputs to $build/corpus"
$python bench/corpora.py "$build/corpus" "$corpora" "$sizes"

times="$build/times.tsv"
memory="$build/memory.tsv"
: >"$times"
: >"$memory"
for host in $hosts; do
  # bench.lua tells LuaJIT from PUC Lua only, so its rows take the host's name here.
  rm -f "$build/host-times.tsv"
  LUA_CPATH=$(cpath "$host") $host bench/bench.lua "$build/corpus" "$build/host-times.tsv" \
    "$corpora" "$sizes" "$runs" >/dev/null
  awk -v host="$(basename "$host")" 'BEGIN { FS = OFS = "\t" } { $1 = host; print }' \
    "$build/host-times.tsv" >>"$times"
done
echo "bench: python"
$python bench/peer.py "$build/corpus" "$times" "$corpora" "$sizes" "$runs"

largest=67108864
case " $sizes " in *" $largest "*)
  echo "bench: peak memory at 64 MiB"
  for host in $hosts; do
    for corpus in $corpora; do
      for op in compress:raw uncompress:z gzuncompress:gz; do
        name=${op%%:*}
        file="$build/corpus/$corpus-$largest.${op##*:}"
        # memory.lua reports on standard error and /usr/bin/time after it, on one line each.
        report=$(LUA_CPATH=$(cpath "$host") /usr/bin/time -f "%M" $host bench/memory.lua "$name" \
          "$file" 2>&1 >/dev/null)
        echo "$(basename "$host") $name $corpus $(stat -c %s "$file") $report" | tr '\n' ' ' >>"$memory"
        echo >>"$memory"
      done
    done
  done
esac

$python bench/report.py "$times" "$memory" "$(uptime)" >bench/results.md
gnuplot -e "data='$build/ratios.dat'" bench/plot.gp
sed -n '/^| host | operation | corpus | size/,/^$/p' bench/results.md
echo "bench: wrote bench/results.md and bench/results.png"
