#!/bin/sh
# The benchmark behind make bench: builds the module and the ideal binding for every host,
# writes the inputs once, times the small calls, then both hosts and Python over the large
# inputs, measures peak memory at 64 MiB, and writes bench/results.md, bench/results.png and
# bench/results-small.png.
#
# Knobs (environment):
#   BENCH_HOSTS        the Lua hosts, default "lua5.1 luajit lua5.4", and lua5.5 where built
#   BENCH_LUA55        the Lua 5.5 that make test builds (headers, lua5.5), default build/lua-5.5
#   BENCH_RUNS         batches per measurement, the best of which counts; default 5
#   BENCH_SIZES        bytes of the large table, default
#                      "1024 4096 65536 1048576 16777216 67108864"
#   BENCH_CORPORA      corpora of the large table, default "text binary random zeros"
#   BENCH_OPERATIONS   functions of the large table and of peak memory, default all three;
#                      "uncompress" alone gives the libdeflate table in a third of the time
#   BENCH_SMALL_SIZES  bytes of the small-call table, default "17 256 4096 65536"; empty skips it
#   BENCH_SMALL_ONLY   1: the small-call table alone (about a minute), no large table or memory
#   JOBS               build jobs, default the number of CPUs
# A run without one of the two tables writes its report and plots into BENCH_BUILD rather than
# over the committed bench/results.md and its plots.
#   BENCH_BUILD        the build folder of the 5.1 ABI, default build-bench, which also holds
#                      the inputs, the measurements and such reports, with or without a 5.1 host
# Hosts map to builds: lua5.1 and luajit load the 5.1 module from $BENCH_BUILD; lua5.N loads
# the one built with -DQVRAVELIN_LUA_VERSION=5.N in $BENCH_BUILD-5.N.
#
# What is measured. Every time is CPU time per call (os.clock, time.process_time), the best of
# BENCH_RUNS batches of about 50 ms each (at least one call), the collector running as in a
# program and emptied before each batch; gzuncompress's trace goes to /dev/null.
#   module   zlib.compress, zlib.uncompress, zlib.gzuncompress of the built qvravelin.so.
#   ideal    bench/ideal.cpp, the floor of this API over zlib with the Lua string: told the
#            decoded size, it makes one zlib call into one block from malloc (compressBound
#            bytes for compress, exactly the decoded size for the decoders) and then the Lua
#            string. Its streams are kept warm in the Lua state: one deflate stream started as
#            compress() starts one (zlib wrapper, window 15, memLevel 8, default strategy,
#            level 6) and reset with deflateReset; one zlib and one raw inflate stream, reset
#            with inflateReset. gzuncompress steps over the header, checks the CRC-32 with
#            libdeflate's, as the module does, and prints the three trace lines of a one-pass
#            member. It is timed in the module's process, in alternating batches of the same
#            number of calls.
#   zlib     ("floor") zlib alone: the ideal binding's calls on the same warm streams, into one
#            block allocated before the batch, with no Lua string and no trace (the CRC-32
#            check stays). Timed in the module's process, in batches sized for it alone:
#            BENCH_RUNS of them where a call takes under 1 ms, two otherwise.
#   Python   Debian's python3 over the same system zlib: zlib.compress(data),
#            zlib.decompress(z), zlib.decompress(gz, 31).
# The large table (bench/results.md, first table; bench/results.png): one Lua process per host
# for every corpus and size, one Python process for all. ratio = module / ideal; / Python =
# module / Python; module MB/s and zlib MB/s count the uncompressed bytes per second of the
# module and of zlib alone.
# The libdeflate table (bench/results.md, under the first): uncompress against libdeflate's
# whole-buffer zlib decoder told the decoded size, into a block allocated beforehand, then the
# Lua string; and the module's own decoder (codec/deflate_decode.cpp) alone, into a block
# reserved for the decoded size, with the Adler-32 check, against libdeflate alone: both in C.
# The small-call table (bench/results.md, second table; bench/results-small.png): prefixes of
# the text corpus (the system's C headers, in name order) of BENCH_SMALL_SIZES bytes, each
# function and size in a fresh process, as a server handling small messages runs: one Lua
# process per host, function and size timing module, ideal and floor; one Python process per
# function and size. / Python = module / Python; / floor = module / zlib alone.
# Peak memory: at 64 MiB, one call per process, the rise of the resident size during the call.
set -eu
cd "$(dirname "$0")/.."
build=${BENCH_BUILD:-build-bench}
sizes=${BENCH_SIZES:-1024 4096 65536 1048576 16777216 67108864}
corpora=${BENCH_CORPORA:-text binary random zeros}
small_sizes=${BENCH_SMALL_SIZES-17 256 4096 65536}
runs=${BENCH_RUNS:-5}
lua55=$(cd "${BENCH_LUA55:-build/lua-5.5}" 2>/dev/null && pwd || echo "")
default_hosts="lua5.1 luajit lua5.4"
[ -n "$lua55" ] && [ -x "$lua55/bin/lua5.5" ] && default_hosts="$default_hosts lua5.5"
hosts=${BENCH_HOSTS:-$default_hosts}
[ -n "$lua55" ] && PATH="$lua55/bin:$PATH"
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
[ "${BENCH_SMALL_ONLY:-0}" = 1 ] && sizes=""
python=/usr/bin/python3  # Debian's, over the system zlib the module uses too
operations="compress uncompress gzuncompress"
large_operations=${BENCH_OPERATIONS:-$operations}
# Only LUA_CPATH below says where the modules are; LUA_INIT would run code first.
for v in "" _5_2 _5_3 _5_4 _5_5; do unset "LUA_INIT$v" "LUA_PATH$v" "LUA_CPATH$v"; done

# The build folder whose qvravelin.so a host loads.
build_of() {
  case $1 in
    lua5.1 | luajit) echo "$build" ;;
    lua5.[2-9]) echo "$build-${1#lua}" ;;
    *) echo "bench: no build for host $1" >&2 && return 1 ;;
  esac
}

# Runs a host on its own build.
run_host() {
  host=$1
  dir=$(build_of "$host")
  shift
  LUA_CPATH="$dir/?.so;$dir/bench/?.so;;" "$host" "$@"
}

built=""
for host in $hosts; do
  dir=$(build_of "$host")
  case " $built " in *" $dir "*) continue ;; esac
  version=""
  [ "$dir" = "$build" ] || version="-DQVRAVELIN_LUA_VERSION=${host#lua}"
  headers=""
  [ "$host" = lua5.5 ] && headers="-DLUA_INCLUDE_DIR=$lua55/include"
  echo "bench: building $dir"
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQVRAVELIN_BENCH=ON \
    -DQVRAVELIN_TESTS=OFF ${version:+"$version"} ${headers:+"$headers"} >/dev/null
  cmake --build "$dir" -j "$jobs" >/dev/null
  built="$built $dir"
done

# The measurements go here even when no host builds into it.
mkdir -p "$build"
times="$build/times.tsv"
small="$build/small.tsv"
memory="$build/memory.tsv"
: >"$times"
: >"$small"
: >"$memory"

if [ -n "$small_sizes" ]; then
  echo "bench: small calls, one process for each host, function and size"
  $python bench/corpora.py "$build/corpus" text "$small_sizes"
  for host in $hosts; do
    for size in $small_sizes; do
      for op in $operations; do
        run_host "$host" bench/bench.lua "$build/corpus" "$small" text "$size" "$runs" "$op" \
          >/dev/null
      done
    done
  done
  echo "bench: small calls, python"
  for size in $small_sizes; do
    for op in $operations; do
      $python bench/peer.py "$build/corpus" "$small" text "$size" "$runs" "$op"
    done
  done
fi

if [ -n "$sizes" ]; then
  echo "bench: writing inputs to $build/corpus"
  $python bench/corpora.py "$build/corpus" "$corpora" "$sizes"
  for host in $hosts; do
    run_host "$host" bench/bench.lua "$build/corpus" "$times" "$corpora" "$sizes" "$runs" \
      "$large_operations" >/dev/null
  done
  echo "bench: python"
  $python bench/peer.py "$build/corpus" "$times" "$corpora" "$sizes" "$runs" "$large_operations"
fi

largest=67108864
case " $sizes " in *" $largest "*)
  echo "bench: peak memory at 64 MiB"
  for host in $hosts; do
    for corpus in $corpora; do
      for op in compress:raw uncompress:z gzuncompress:gz; do
        name=${op%%:*}
        case " $large_operations " in *" $name "*) ;; *) continue ;; esac
        file="$build/corpus/$corpus-$largest.${op##*:}"
        # memory.lua reports on standard error and /usr/bin/time after it, on one line each.
        report=$(/usr/bin/time -f "%M" env LUA_CPATH="$(build_of "$host")/?.so;;" \
          "$host" bench/memory.lua "$name" "$file" 2>&1 >/dev/null)
        echo "$host $name $corpus $(stat -c %s "$file") $report" | tr '\n' ' ' >>"$memory"
        echo >>"$memory"
      done
    done
  done
esac

out=bench
[ -n "$sizes" ] && [ -n "$small_sizes" ] || out=$build
rm -f "$build/ratios.dat" "$build/small.dat"
$python bench/report.py "$times" "$small" "$memory" "$(uptime)" "$hosts" >"$out/results.md"
if [ -s "$build/ratios.dat" ]; then
  gnuplot -e "data='$build/ratios.dat'; hosts='$hosts'; dir='$out'" bench/plot.gp
fi
if [ -s "$build/small.dat" ]; then
  gnuplot -e "data='$build/small.dat'; hosts='$hosts'; dir='$out'" bench/plot-small.gp
fi
sed -n '/^| host | operation | corpus | size/,/^$/p;/^| host | operation | size/,/^$/p' \
  "$out/results.md"
echo "bench: wrote $out/results.md and its plots"
