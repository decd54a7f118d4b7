"""Python's zlib on the benchmark's inputs, timed as bench.lua times the module: CPU time per
call, the best of RUNS batches. usage: peer.py CORPUS_DIR OUT.tsv "CORPORA" "SIZES" RUNS [OPS]
OPS (default all three) picks among compress, uncompress and gzuncompress."""
import gc
import sys
import time
import zlib

BATCH_SECONDS = 0.05
BATCH_BYTES = 256 << 20


def batch(call, n):
    gc.collect()
    start = time.process_time()
    for _ in range(n):
        call()
    return (time.process_time() - start) / n


def repeats(call, out_len):
    """The calls in one batch of about BATCH_SECONDS, from trial batches that grow until they
    last long enough for the clock."""
    n, seconds = 1, batch(call, 1)
    while seconds * n < BATCH_SECONDS / 10 and n < 1 << 24:
        n *= 4
        seconds = batch(call, n)
    n = max(1, int(BATCH_SECONDS / max(seconds, 1e-9)))
    return min(n, max(1, BATCH_BYTES // max(out_len, 1)))


def main():
    out_dir, out_path = sys.argv[1], sys.argv[2]
    corpora, sizes, runs = sys.argv[3].split(), sys.argv[4].split(), int(sys.argv[5])
    wanted = (sys.argv[6] if len(sys.argv) > 6 else "compress uncompress gzuncompress").split()
    with open(out_path, "a") as out:
        for corpus in corpora:
            for size in sizes:
                base = f"{out_dir}/{corpus}-{size}"
                raw, z, gz = (open(base + ext, "rb").read() for ext in (".raw", ".z", ".gz"))
                ops = (
                    ("compress", lambda: zlib.compress(raw), z),
                    ("uncompress", lambda: zlib.decompress(z), raw),
                    ("gzuncompress", lambda: zlib.decompress(gz, 16 + zlib.MAX_WBITS), raw),
                )
                for name, call, expect in ops:
                    if name not in wanted:
                        continue
                    assert call() == expect, f"{name} {base}: Python's result differs"
                    n = repeats(call, len(expect))
                    best = min(batch(call, n) for _ in range(runs))
                    out.write(f"python\t{name}\t{corpus}\t{size}\t{best:.9f}\n")
                    out.flush()


main()
