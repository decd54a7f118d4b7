"""Turns the benchmark's measurements into bench/results.md (on standard output) and the data of
the plot. usage: report.py TIMES.tsv MEMORY.tsv UPTIME"""
import os
import sys
import zlib

OPS = ("compress", "uncompress", "gzuncompress")
CORPORA = ("text", "binary", "random", "zeros")
MIB = 1 << 20


def size_name(n):
    return f"{n // MIB} MiB" if n >= MIB else f"{n // 1024} KiB"


def micros(seconds):
    return f"{seconds * 1e6:,.0f}" if seconds >= 1e-4 else f"{seconds * 1e6:.1f}"


def main():
    times_path, memory_path, uptime = sys.argv[1:4]
    lua, python = [], {}
    for line in open(times_path):
        f = line.rstrip("\n").split("\t")
        if f[0] == "python":
            python[(f[1], f[2], int(f[3]))] = float(f[4])
        else:
            lua.append((f[0], f[1], f[2], int(f[3]), int(f[4]), int(f[5]), float(f[6]), float(f[7]),
                        float(f[8])))
    hosts = sorted({r[0] for r in lua})
    sizes = sorted({r[3] for r in lua})

    print("# Benchmark results\n")
    print(f"Written by `make bench`. zlib {zlib.ZLIB_RUNTIME_VERSION}, {os.cpu_count()} cores, "
          f"load when written: `{uptime.split('load average:')[-1].strip()}`. CPU time per call, "
          "best of several interleaved batches. *ratio* is module ÷ ideal binding; *÷ Python* is "
          "module ÷ Python's `zlib`; MB/s counts the uncompressed bytes (10^6 a MB); *zlib MB/s* "
          "is zlib alone, into a block allocated beforehand, with no Lua string.\n")
    print("| host | operation | corpus | size | module µs | ideal µs | ratio | Python µs | ÷ Python "
          "| module MB/s | zlib MB/s |")
    print("|---|---|---|---:|---:|---:|---:|---:|---:|---:|---:|")
    for host in hosts:
        for op in OPS:
            for corpus in CORPORA:
                for r in lua:
                    if r[0] != host or r[1] != op or r[2] != corpus:
                        continue
                    size, module, ideal, raw = r[3], r[6], r[7], r[8]
                    peer = python.get((op, corpus, size))
                    print(f"| {host} | {op} | {corpus} | {size_name(size)} | {micros(module)} | "
                          f"{micros(ideal)} | {module / ideal:.3f} | "
                          f"{micros(peer) if peer else '–'} | "
                          f"{f'{module / peer:.2f}' if peer else '–'} | {size / module / 1e6:,.0f} | "
                          f"{size / raw / 1e6:,.0f} |")

    rows = [line.split() for line in open(memory_path) if line.strip()]
    if rows:
        print("\n## Peak memory at 64 MiB\n")
        print("*rise* is the call's own peak over what the process held just before it (the input "
              "included), from the reset high-water mark of `/proc/self/status`; the allowance is "
              "2 × output + 1 MiB on top of the input. *process peak* is `/usr/bin/time`'s maximum "
              "resident size of the whole run, reading the input included.\n")
        print("| host | operation | corpus | input MiB | output MiB | rise MiB | allowed MiB | within "
              "| process peak MiB |")
        print("|---|---|---|---:|---:|---:|---:|---|---:|")
        for host, op, corpus, in_len, before, peak, out_len, maxrss in rows:
            rise = int(peak) - int(before)
            allowed = 2 * int(out_len) + MIB
            print(f"| {host} | {op} | {corpus} | {int(in_len) / MIB:.1f} | {int(out_len) / MIB:.1f} "
                  f"| {rise / MIB:.1f} | {allowed / MIB:.1f} | {'yes' if rise <= allowed else 'NO'} "
                  f"| {int(maxrss) / 1024:.0f} |")

    # One block per corpus for gnuplot: size, then a ratio per host and operation.
    with open(os.path.join(os.path.dirname(times_path), "ratios.dat"), "w") as dat:
        dat.write("# size " + " ".join(f"{h}:{op}" for h in ("lua5.1", "luajit") for op in OPS)
                  + "\n")
        for corpus in CORPORA:
            dat.write(f'"{corpus}"\n')
            for size in sizes:
                cells = []
                for host in ("lua5.1", "luajit"):
                    for op in OPS:
                        hit = [r for r in lua if r[:4] == (host, op, corpus, size)]
                        cells.append(f"{hit[0][6] / hit[0][7]:.4f}" if hit else "NaN")
                dat.write(f"{size} " + " ".join(cells) + "\n")
            dat.write("\n\n")


main()
