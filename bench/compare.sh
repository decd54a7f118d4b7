#!/bin/sh
# uncompress (BENCH_OPERATION=gzuncompress: gzuncompress) of this checkout against the module of
# an earlier commit, both loaded in one Lua process per host and timed in alternating batches
# (bench/compare.lua):
#   sh bench/compare.sh REV        writes $BENCH_BUILD/compare-REV.md (compare-REV-gz.md)
# REV's module is built from `git archive REV` in $BENCH_BUILD/rev-REV (and -5.x for the other
# ABIs); this checkout's is the one make bench builds. BENCH_HOSTS, BENCH_SIZES, BENCH_CORPORA,
# BENCH_RUNS, BENCH_LUA55 and JOBS as in bench/run.sh; sizes default to 64 KiB, 1 MiB, 16 MiB.
set -eu
cd "$(dirname "$0")/.."
rev=${1:?usage: sh bench/compare.sh REV}
build=${BENCH_BUILD:-build-bench}
sizes=${BENCH_SIZES:-65536 1048576 16777216}
corpora=${BENCH_CORPORA:-text binary random zeros}
runs=${BENCH_RUNS:-5}
operation=${BENCH_OPERATION:-uncompress}
tag=""
[ "$operation" = gzuncompress ] && tag=-gz
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
lua55=$(cd "${BENCH_LUA55:-build/lua-5.5}" 2>/dev/null && pwd || echo "")
default_hosts="lua5.1 luajit lua5.4"
[ -n "$lua55" ] && [ -x "$lua55/bin/lua5.5" ] && default_hosts="$default_hosts lua5.5"
hosts=${BENCH_HOSTS:-$default_hosts}
[ -n "$lua55" ] && PATH="$lua55/bin:$PATH"
# Only the paths given to package.loadlib say which modules load.
unset LUA_PATH LUA_CPATH LUA_INIT LUA_PATH_5_2 LUA_CPATH_5_2 LUA_PATH_5_3 LUA_CPATH_5_3 \
  LUA_PATH_5_4 LUA_CPATH_5_4 LUA_PATH_5_5 LUA_CPATH_5_5 LUA_INIT_5_2 LUA_INIT_5_3 LUA_INIT_5_4 \
  LUA_INIT_5_5
sha=$(git rev-parse --short "$rev")
src=$build/rev-$sha/src
# Unpacked beside its place and moved there whole, so an interrupted run leaves no half tree
# that a later one would build.
if [ ! -d "$src" ]; then
  rm -rf "$src.part"
  mkdir -p "$src.part"
  git archive "$sha" | tar -x -C "$src.part"
  mv "$src.part" "$src"
fi

# The build of one ABI from one source tree, module only.
build_module() {
  from=$1 dir=$2 host=$3
  version=""
  headers=""
  case $host in lua5.[2-9]) version="-DQVRAVELIN_LUA_VERSION=${host#lua}" ;; esac
  [ "$host" = lua5.5 ] && headers="-DLUA_INCLUDE_DIR=$lua55/include"
  cmake -S "$from" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQVRAVELIN_TESTS=OFF \
    ${version:+"$version"} ${headers:+"$headers"} >/dev/null
  cmake --build "$dir" -j "$jobs" --target qvravelin >/dev/null
}

suffix() { case $1 in lua5.[2-9]) echo "-${1#lua}" ;; *) echo "" ;; esac; }

times=$build/compare-$sha$tag.tsv
: >"$times"
python3 bench/corpora.py "$build/corpus" "$corpora" "$sizes"
for host in $hosts; do
  s=$(suffix "$host")
  build_module . "$build/now$s" "$host"
  build_module "$src" "$build/rev-$sha/build$s" "$host"
  "$host" bench/compare.lua "$build/corpus" "$times" "$corpora" "$sizes" "$runs" \
    "$build/rev-$sha/build$s/qvravelin.so" "$build/now$s/qvravelin.so" "$operation" >/dev/null
done

{
  echo "$operation, $sha (before) against this checkout (after), CPU µs per call, best of $runs"
  echo "batches of about 50 ms, both in one process per host. $(uptime)"
  echo
  echo "| host | corpus | size | before µs | after µs | before ÷ after |"
  echo "|---|---|---:|---:|---:|---:|"
  awk -F'\t' '{ printf "| %s | %s | %d | %.1f | %.1f | %.2f |\n", $1, $2, $3, $4 * 1e6, $5 * 1e6, $4 / $5 }' "$times"
} >"$build/compare-$sha$tag.md"
cat "$build/compare-$sha$tag.md"
