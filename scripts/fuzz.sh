#!/bin/sh
# Builds the libFuzzer targets and runs each for SECONDS (default 60) from seeds copied out of
# tests/fixtures. Fails on any crash, leak, timeout or sanitizer report; the input behind it
# is kept under $BUILD/artifacts and the run's log under $BUILD/logs. FUZZ_WORKERS above 1
# runs each target in that many processes at once (libFuzzer's -fork). JOBS sets the build's jobs.
set -eu
cd "$(dirname "$0")/.."
seconds=${1:-60}
build=${BUILD:-build-fuzz}
workers=${FUZZ_WORKERS:-1}
fixtures=tests/fixtures
targets="inflate_buffer_fuzz gz_inflate_buffer_fuzz gzip_header_fuzz round_trip_fuzz whole_buffer_fuzz"

cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DQVRAVELIN_FUZZ=ON -DQVRAVELIN_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target fuzz_targets -j "${JOBS:-$(nproc 2>/dev/null || echo 2)}" >/dev/null

copy_seeds() {
  case $1 in
    inflate_buffer_fuzz | whole_buffer_fuzz) cp "$fixtures"/zlib/*.zz "$fixtures"/long/*.zz "$2" ;;
    gz_inflate_buffer_fuzz | gzip_header_fuzz)
      cp "$fixtures"/gzip/*.gz "$2"
      # 1 KiB to 1 MiB in a thousand passes: every mutation of it would crawl.
      rm "$2/zeros.gz" ;;
    round_trip_fuzz)
      cp "$fixtures"/plain.txt "$fixtures"/gzip/hello.gz "$fixtures"/zlib/pigz-6.zz "$2" ;;
  esac
}

fork=""
[ "$workers" -gt 1 ] && fork="-fork=$workers"
mkdir -p "$build/artifacts" "$build/logs"
for target in $targets; do
  # New inputs go to the first folder, kept between runs; the seeds are laid anew each time.
  corpus=$build/corpus/$target
  seeds=$build/seeds/$target
  log=$build/logs/$target.log
  rm -rf "$seeds"
  mkdir -p "$corpus" "$seeds"
  copy_seeds "$target" "$seeds"

  # shellcheck disable=SC2086
  if ! "$build/fuzz/$target" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
      -artifact_prefix="$build/artifacts/$target-" $fork "$corpus" "$seeds" >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "fuzz: $target failed; the input is under $build/artifacts, the log is $log" >&2
    exit 1
  fi
  if [ -n "$fork" ]; then
    runs=$(grep -o '^#[0-9]*' "$log" | tail -n 1 | tr -d '#')
  else
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  fi
  files=$(find "$corpus" -type f | wc -l)
  echo "fuzz: $target: ${runs:-?} runs in $seconds s, no findings (corpus of $files files)"
done
