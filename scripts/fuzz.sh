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
targets="inflate_buffer_fuzz gz_inflate_buffer_fuzz gzip_header_fuzz round_trip_fuzz whole_buffer_fuzz
  raw_deflate_fuzz"

cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DQVRAVELIN_FUZZ=ON -DQVRAVELIN_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target fuzz_targets -j "${JOBS:-$(nproc 2>/dev/null || echo 2)}" >/dev/null

# Raw DEFLATE data: plain.txt at every level and strategy, stored blocks, fixed blocks after a
# stored one, one byte repeated, several dynamic blocks, and the zlib fixtures without their
# header and trailer.
raw_seeds() {
  python3 - "$fixtures" "$1" <<'PY'
import glob, os, random, struct, sys, zlib
fixtures, out = sys.argv[1], sys.argv[2]
plain = open(os.path.join(fixtures, "plain.txt"), "rb").read()
def raw(data, level=6, strategy=zlib.Z_DEFAULT_STRATEGY, mem_level=8):
    c = zlib.compressobj(level, zlib.DEFLATED, -15, mem_level, strategy)
    return c.compress(data) + c.flush()
def stored(data, last):  # BFINAL, BTYPE 00, then LEN and NLEN on the byte boundary
    return bytes([1 if last else 0]) + struct.pack("<HH", len(data), len(data) ^ 0xFFFF) + data
seeds = {f"level-{level}": raw(plain, level) for level in range(10)}
for name in ("FILTERED", "HUFFMAN_ONLY", "RLE", "FIXED"):
    seeds[name.lower()] = raw(plain, 6, getattr(zlib, "Z_" + name))
seeds["stored"] = stored(plain[:1500], False) + stored(plain[1500:], True)
seeds["fixed-after-stored"] = stored(plain[:1100], False) + raw(plain[1100:], 6, zlib.Z_FIXED)
seeds["one-byte-fixed"] = raw(b"a" * 3000, 9, zlib.Z_FIXED)
seeds["one-byte"] = raw(b"\0" * 3000, 9)
# Several dynamic blocks: 128 KiB of words at level 6, and plain.txt in blocks of 128 symbols.
rng = random.Random(21)
vocabulary = [bytes(rng.choice(b"etaoinshrdlu") for _ in range(rng.randint(2, 9))) for _ in range(3000)]
text = b" ".join(rng.choice(vocabulary) for _ in range(22000))[:131072]
seeds["many-blocks"] = raw(text, 6)
seeds["small-blocks"] = raw(plain, 6, zlib.Z_DEFAULT_STRATEGY, 1)
for path in glob.glob(os.path.join(fixtures, "*", "*.zz")):
    data = open(path, "rb").read()
    if data[1] & 0x20 == 0:  # a preset dictionary's data refers to bytes the seed lacks
        seeds[os.path.basename(path)[:-3]] = data[2:-4]
for name, data in seeds.items():
    open(os.path.join(out, name + ".raw"), "wb").write(data)
PY
}

copy_seeds() {
  case $1 in
    inflate_buffer_fuzz | whole_buffer_fuzz) cp "$fixtures"/zlib/*.zz "$fixtures"/long/*.zz "$2" ;;
    gz_inflate_buffer_fuzz | gzip_header_fuzz)
      cp "$fixtures"/gzip/*.gz "$2"
      # 1 KiB to 1 MiB in a thousand passes: every mutation of it would crawl.
      rm "$2/zeros.gz" ;;
    round_trip_fuzz)
      cp "$fixtures"/plain.txt "$fixtures"/gzip/hello.gz "$fixtures"/zlib/pigz-6.zz "$2" ;;
    raw_deflate_fuzz) raw_seeds "$2" ;;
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
  # The counts a target prints at exit (a single process's run only).
  grep -h "^${target%_fuzz}: " "$log" | sed 's/^/fuzz:   /' || true
done
