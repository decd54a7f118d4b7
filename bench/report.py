"""Turns the benchmark's measurements into bench/results.md (on standard output) and the data of
its plots. usage: report.py TIMES.tsv SMALL.tsv MEMORY.tsv UPTIME "HOSTS" """
import os
import sys
import zlib

OPS = ("compress", "uncompress", "gzuncompress")
CORPORA = ("text", "binary", "random", "zeros")
MIB = 1 << 20


def size_name(n):
    if n >= MIB:
        return f"{n // MIB} MiB"
    return f"{n // 1024} KiB" if n >= 1024 else f"{n} B"


def micros(seconds):
    us = seconds * 1e6
    if us >= 100:
        return f"{us:,.0f}"
    return f"{us:.1f}" if us >= 10 else f"{us:.2f}"


def read_times(path):
    """The Lua rows (host, op, corpus, size, in_len, out_len, module, ideal, zlib) and Python's
    seconds by (op, corpus, size)."""
    lua, python = [], {}
    for line in open(path):
        f = line.rstrip("\n").split("\t")
        if f[0] == "python":
            python[(f[1], f[2], int(f[3]))] = float(f[4])
        else:
            told = float(f[10]) if len(f) > 10 and f[10] != "-" else None
            decoder = float(f[11]) if len(f) > 11 and f[11] != "-" else None
            path = f[12] if len(f) > 12 else "-"
            alone = float(f[13]) if len(f) > 13 and f[13] != "-" else None
            lua.append((f[0], f[1], f[2], int(f[3]), int(f[4]), int(f[5]), float(f[6]), float(f[7]),
                        float(f[8]), told, decoder, path, alone))
    return lua, python


def large_table(lua, python, hosts):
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


def libdeflate_table(lua, hosts, op="uncompress"):
    print("| host | corpus | size | path | module µs | libdeflate µs | ÷ libdeflate | zlib floor µs "
          "| ÷ zlib floor | libdeflate alone µs | decoder µs | decoder ÷ libdeflate |")
    print("|---|---|---:|---|---:|---:|---:|---:|---:|---:|---:|---:|")
    for host in hosts:
        for corpus in CORPORA:
            for r in lua:
                if r[0] != host or r[1] != op or r[2] != corpus or r[9] is None:
                    continue
                module, raw, told, decoder, path, alone = r[6], r[8], r[9], r[10], r[11], r[12]
                print(f"| {host} | {corpus} | {size_name(r[3])} | {path} | {micros(module)} | "
                      f"{micros(told)} | {module / told:.2f} | {micros(raw)} | "
                      f"{module / raw:.2f} | {micros(alone) if alone else '–'} | "
                      f"{micros(decoder) if decoder else '–'} | "
                      f"{f'{decoder / alone:.2f}' if decoder and alone else '–'} |")


def small_table(lua, python, hosts):
    print("| host | operation | size | module µs | ideal µs | floor µs | Python µs | ÷ Python "
          "| ÷ floor |")
    print("|---|---|---:|---:|---:|---:|---:|---:|---:|")
    for host in hosts:
        for op in OPS:
            for r in sorted((r for r in lua if r[0] == host and r[1] == op), key=lambda r: r[3]):
                size, module, ideal, floor = r[3], r[6], r[7], r[8]
                peer = python.get((op, r[2], size))
                print(f"| {host} | {op} | {size_name(size)} | {micros(module)} | {micros(ideal)} | "
                      f"{micros(floor)} | {micros(peer) if peer else '–'} | "
                      f"{f'{module / peer:.2f}' if peer else '–'} | {module / floor:.2f} |")


def memory_table(rows):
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


def cell(value):
    return "NaN" if value is None else f"{value:.9g}"


def write_ratios(path, lua, hosts):
    """One block per corpus for plot.gp: size, then module ÷ ideal per host and operation."""
    sizes = sorted({r[3] for r in lua})
    with open(path, "w") as dat:
        dat.write("# size " + " ".join(f"{h}:{op}" for h in hosts for op in OPS) + "\n")
        for corpus in CORPORA:
            dat.write(f'"{corpus}"\n')
            for size in sizes:
                cells = []
                for host in hosts:
                    for op in OPS:
                        hit = [r for r in lua if r[:4] == (host, op, corpus, size)]
                        cells.append(cell(hit[0][6] / hit[0][7] if hit else None))
                dat.write(f"{size} " + " ".join(cells) + "\n")
            dat.write("\n\n")


def write_small(path, lua, python, hosts):
    """One block per operation for plot-small.gp: size and Python's seconds, then per host the
    module's and zlib's seconds, module ÷ Python and module ÷ zlib."""
    with open(path, "w") as dat:
        dat.write("# size python " + " ".join(f"{h}:module {h}:floor {h}:/python {h}:/floor"
                                             for h in hosts) + "\n")
        for op in OPS:
            dat.write(f'"{op}"\n')
            for size in sorted({r[3] for r in lua if r[1] == op}):
                peer = next((s for (o, _, n), s in python.items() if o == op and n == size), None)
                cells = [cell(peer)]
                for host in hosts:
                    hit = [r for r in lua if r[0] == host and r[1] == op and r[3] == size]
                    module, floor = (hit[0][6], hit[0][8]) if hit else (None, None)
                    cells += [cell(module), cell(floor),
                              cell(module / peer if hit and peer else None),
                              cell(module / floor if hit else None)]
                dat.write(f"{size} " + " ".join(cells) + "\n")
            dat.write("\n\n")


def main():
    times_path, small_path, memory_path, uptime, host_list = sys.argv[1:6]
    lua, python = read_times(times_path)
    small, small_python = read_times(small_path)
    present = {r[0] for r in lua + small}
    hosts = [h for h in host_list.split() if h in present]
    out_dir = os.path.dirname(times_path)

    print("# Benchmark results\n")
    print(f"Written by `make bench` (see bench/run.sh for what each figure means). zlib "
          f"{zlib.ZLIB_RUNTIME_VERSION}, {os.cpu_count()} cores, load when written: "
          f"`{uptime.split('load average:')[-1].strip()}`. CPU time per call, best of several "
          "batches of about 50 ms. The ideal binding is told the decoded size and makes one zlib "
          "call, on streams kept warm in the Lua state, into one block, then the Lua string; "
          "zlib alone (*floor*, *zlib MB/s*) makes the same calls on the same warm streams into "
          "a block allocated beforehand, with no Lua string.\n")
    if lua:
        print("## Large inputs\n")
        print("One process per host for every input, the module and the ideal binding in "
              "alternating batches. *ratio* is module ÷ ideal binding; *÷ Python* is module ÷ "
              "Python's `zlib`; MB/s counts the uncompressed bytes (10^6 a MB).\n")
        print("![module ÷ ideal binding](results.png)\n")
        large_table(lua, python, hosts)
        write_ratios(os.path.join(out_dir, "ratios.dat"), lua, hosts)
        print("\n### uncompress against libdeflate told the size\n")
        print("*libdeflate*: libdeflate's whole-buffer zlib decoder told the decoded size, into a "
              "block allocated beforehand, then the Lua string, as the module makes one. "
              "*decoder*: the module's own decoder alone, into a block reserved beforehand for the "
              "decoded size, and the Adler-32 check, with no Lua string; *decoder ÷ libdeflate* "
              "sets it against *libdeflate alone*, the same libdeflate calls without the string, "
              "both in C on one core. *path* is the one `uncompress` takes: "
              "*decoder* where the decoder takes the stream, *zlib* where it leaves it to zlib; "
              "*zlib floor* is zlib alone, "
              "as in the table above.\n")
        libdeflate_table(lua, hosts)
        if any(r[1] == "gzuncompress" and r[9] is not None for r in lua):
            print("\n### gzuncompress against libdeflate told the size\n")
            print("*libdeflate*: libdeflate's whole-buffer gzip decoder told the decoded size, into "
                  "a block allocated beforehand, then the Lua string; the module's trace goes to "
                  "/dev/null.\n")
            libdeflate_table(lua, hosts, "gzuncompress")
    if small:
        if lua:
            print()
        print("## Small calls\n")
        print("Prefixes of the text corpus (the system's C headers, in name order). Each "
              "function and size runs in a fresh process, as in a server handling small "
              "messages: one per host timing the module, the ideal binding and zlib alone "
              "(*floor*), and one for Python's `zlib`. *÷ Python* is module ÷ Python; *÷ floor* "
              "is module ÷ zlib alone.\n")
        print("![small calls: µs per call and ratios](results-small.png)\n")
        small_table(small, small_python, hosts)
        write_small(os.path.join(out_dir, "small.dat"), small, small_python, hosts)

    rows = [line.split() for line in open(memory_path) if line.strip()]
    if rows:
        memory_table(rows)


main()
