#!/bin/sh
# Builds the libFuzzer targets and runs each for SECONDS (default 60; 0 runs none) from seeds
# copied out of tests/fixtures and the corpus committed in fuzz/corpus/<target>/, which is first
# replayed on its own: every file in it must run clean. Fails on any crash, leak, timeout or
# sanitizer report; the input behind it is kept under $BUILD/artifacts and the run's log under
# $BUILD/logs. FUZZ_WORKERS above 1 runs each target in that many processes at once (libFuzzer's
# -fork); FUZZ_TARGETS names the targets to run (default all); FUZZ_MAX_LEN bounds the inputs
# the fuzzer makes. FUZZ_MERGE=1 then merges what the run found into fuzz/corpus/<target>/. JOBS
# sets the build's jobs.
set -eu
cd "$(dirname "$0")/.."
seconds=${1:-60}
build=${BUILD:-build-fuzz}
workers=${FUZZ_WORKERS:-1}
fixtures=tests/fixtures
all="gz_inflate_buffer_fuzz gzip_header_fuzz round_trip_fuzz whole_buffer_fuzz"
all="$all raw_deflate_fuzz gz_passes_fuzz"
targets=${FUZZ_TARGETS:-$all}
for target in $targets; do
  case " $all " in
    *" $target "*) ;;
    *) echo "fuzz: no target $target (the targets: $all)" >&2; exit 1 ;;
  esac
done
# A folder for a target that is gone would be replayed by nothing.
for folder in fuzz/corpus/*/; do
  [ -d "$folder" ] || continue
  name=$(basename "$folder")
  case " $all " in
    *" $name "*) ;;
    *) echo "fuzz: fuzz/corpus/$name/ belongs to no target" >&2; exit 1 ;;
  esac
done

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
    whole_buffer_fuzz) cp "$fixtures"/zlib/*.zz "$fixtures"/long/*.zz "$2" ;;
    gz_inflate_buffer_fuzz | gzip_header_fuzz)
      cp "$fixtures"/gzip/*.gz "$2"
      # 1 KiB to 1 MiB in a thousand passes: every mutation of it would crawl.
      rm "$2/zeros.gz" ;;
    round_trip_fuzz)
      cp "$fixtures"/plain.txt "$fixtures"/gzip/hello.gz "$fixtures"/zlib/pigz-6.zz "$2" ;;
    raw_deflate_fuzz) raw_seeds "$2" ;;
    gz_passes_fuzz)
      # An odd first byte: the member as it stands; an even one: eight bytes of deflate's
      # settings, then the data it makes a member of.
      for member in "$fixtures"/gzip/*.gz; do
        name=$(basename "$member")
        [ "$name" = zeros.gz ] && continue
        { printf '\001'; cat "$member"; } >"$2/as-it-stands-$name"
      done
      for level in 0 1 6 9; do
        for flush in 0 1 3 4; do
          { printf '\000\00%s\000\010\006\00%s\040\036\000' "$level" "$flush"
            cat "$fixtures"/plain.txt; } >"$2/level-$level-flush-$flush"
        done
      done ;;
  esac
}

# Runs every file of the committed corpus once (-runs=0 mutates nothing), in a process of its
# own so that a failing file fails the run under -fork too, where a seed that crashes is dropped
# unreported; libFuzzer must report having run each of them.
replay() {
  files=$(find "$1" -type f | wc -l)
  if [ "$files" -eq 0 ]; then
    echo "fuzz: $1 is empty; a committed corpus must hold the inputs to replay" >&2
    exit 1
  fi
  if ! "$build/fuzz/$target" -runs=0 -timeout=10 -artifact_prefix="$build/artifacts/$target-" \
      "$1" >"$2" 2>&1; then
    tail -n 40 "$2" >&2
    echo "fuzz: $target failed on its committed corpus $1; the log is $2" >&2
    exit 1
  fi
  ran=$(sed -n 's/^INFO: seed corpus: files: \([0-9]*\).*/\1/p' "$2")
  if [ "${ran:-0}" -ne "$files" ]; then
    echo "fuzz: $target ran ${ran:-no} of the $files files of $1; the log is $2" >&2
    exit 1
  fi
  echo "fuzz: $target: replayed the $files files of $1"
  grep -h -m 1 "^${target%_fuzz}: " "$2" | sed 's/^/fuzz:   /' || true  # the counts' first line
}

# The grown corpus merged down into the committed one: a fresh merge over the seeds, the
# committed files and the run's, keeping the smallest inputs that reach what the seeds do not.
# The seeds are laid anew by every run, so they are left out of the folder.
merge() {
  fresh=$build/merge/$target
  rm -rf "$fresh"
  mkdir -p "$fresh" "$committed"
  cp "$seeds"/* "$fresh"
  if ! "$build/fuzz/$target" -merge=1 -timeout=10 ${FUZZ_MAX_LEN:+-max_len=$FUZZ_MAX_LEN} \
      "$fresh" "$committed" "$corpus" >"$build/logs/$target-merge.log" 2>&1; then
    tail -n 40 "$build/logs/$target-merge.log" >&2
    echo "fuzz: merging $target's corpus failed; the log is $build/logs/$target-merge.log" >&2
    exit 1
  fi
  for seed in "$seeds"/*; do rm "$fresh/$(basename "$seed")"; done
  rm -rf "$committed"
  mv "$fresh" "$committed"
  echo "fuzz: $target: merged into $committed: $(find "$committed" -type f | wc -l) files," \
    "$(du -sk "$committed" | cut -f1) KiB"
}

# One run of SECONDS over the three folders, new inputs going to the first.
fuzz() {
  # shellcheck disable=SC2086
  if ! "$build/fuzz/$target" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
      ${FUZZ_MAX_LEN:+-max_len=$FUZZ_MAX_LEN} -artifact_prefix="$build/artifacts/$target-" \
      $fork "$corpus" "$seeds" $kept >"$log" 2>&1; then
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
  # The counts a target prints at exit; under -fork they are the workers', whose logs go.
  if [ -z "$fork" ]; then grep -h "^${target%_fuzz}: " "$log" | sed 's/^/fuzz:   /' || true; fi
}

fork=""
[ "$workers" -gt 1 ] && fork="-fork=$workers"
mkdir -p "$build/artifacts" "$build/logs"
for target in $targets; do
  # New inputs go to the first folder, kept between runs; the seeds are laid anew each time; the
  # committed corpus comes last, where libFuzzer only reads.
  corpus=$build/corpus/$target
  seeds=$build/seeds/$target
  committed=fuzz/corpus/$target
  log=$build/logs/$target.log
  rm -rf "$seeds"
  mkdir -p "$corpus" "$seeds"
  copy_seeds "$target" "$seeds"
  kept=""
  if [ -d "$committed" ]; then
    replay "$committed" "$build/logs/$target-replay.log"
    kept=$committed
  fi

  # SECONDS 0 replays (and merges) alone: libFuzzer would read 0 as no limit.
  if [ "$seconds" -gt 0 ]; then fuzz; fi
  if [ "${FUZZ_MERGE:-0}" = 1 ]; then merge; fi
done
