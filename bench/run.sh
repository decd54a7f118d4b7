#!/bin/sh
# The benchmark behind make bench: builds the module and the ideal binding in build-bench,
# writes the inputs once, times both hosts and Python, measures peak memory at 64 MiB, and
# writes bench/results.md and bench/results.png.
# Knobs: BENCH_SIZES (bytes, default "1024 65536 1048576 16777216 67108864"), BENCH_CORPORA,
# BENCH_RUNS (best of, default 5), BENCH_HOSTS, BENCH_BUILD.
set -eu
cd "$(dirname "$0")/.."
build=${BENCH_BUILD:-build-bench}
sizes=${BENCH_SIZES:-1024 65536 1048576 16777216 67108864}
corpora=${BENCH_CORPORA:-text binary random zeros}
runs=${BENCH_RUNS:-5}
hosts=${BENCH_HOSTS:-lua5.1 luajit}
python=/usr/bin/python3  # Debian's, over the system zlib the module uses too

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQVRAVELIN_BENCH=ON \
  -DQVRAVELIN_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null
export LUA_CPATH="$build/?.so;$build/bench/?.so;;"

echo "bench: writing inputs to $build/corpus"
$python bench/corpora.py "$build/corpus" "$corpora" "$sizes"

times="$build/times.tsv"
memory="$build/memory.tsv"
: >"$times"
: >"$memory"
for host in $hosts; do
  $host bench/bench.lua "$build/corpus" "$times" "$corpora" "$sizes" "$runs" >/dev/null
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
        report=$(/usr/bin/time -f "%M" $host bench/memory.lua "$name" "$file" 2>&1 >/dev/null)
        echo "$host $name $corpus $(stat -c %s "$file") $report" | tr '\n' ' ' >>"$memory"
        echo >>"$memory"
      done
    done
  done
esac

$python bench/report.py "$times" "$memory" "$(uptime)" >bench/results.md
gnuplot -e "data='$build/ratios.dat'" bench/plot.gp
sed -n '/^| host | operation | corpus | size/,/^$/p' bench/results.md
echo "bench: wrote bench/results.md and bench/results.png"
