"""Writes the benchmark's inputs: for every corpus and size, the raw bytes (NAME-SIZE.raw), their
zlib stream (.z) and a gzip member (.gz), both at zlib's default level. Files already there are
kept, so a second run costs nothing."""
import gzip
import os
import random
import sys
import zlib

def tree_bytes(roots, want, accept):
    """The files under roots, in name order, joined until want bytes; repeated if short."""
    names = []
    for root in roots:
        for top, dirs, files in os.walk(root):
            dirs.sort()
            names += [os.path.join(top, f) for f in sorted(files) if accept(f)]
    chunks, have = [], 0
    while have < want:
        before = have
        for name in names:
            if os.path.islink(name) or not os.path.isfile(name):
                continue
            with open(name, "rb") as f:
                chunk = f.read(want - have)
            chunks.append(chunk)
            have += len(chunk)
            if have >= want:
                break
        if have == before:
            sys.exit(f"corpora: nothing readable under {roots}")
    return b"".join(chunks)


def log_lines(want, digits, paths):
    """Request log lines, one of `paths` paths and an id of `digits` random digits each: streams
    that decode to many times their size, as logs and records do (bench/peak.sh prints how
    many)."""
    r = random.Random(20261222)
    names = ["/api/v1/items", "/api/v1/users", "/static/app.js", "/health"][:paths]
    lines, have = [], 0
    while have < want:
        name, number = names[r.randrange(paths)], r.randrange(10 ** digits)
        line = f"GET {name} status=200 id={number:0{digits}d} bytes=512\n".encode()
        lines.append(line)
        have += len(line)
    return b"".join(lines)[:want]


def corpus(name, want):
    if name == "text":  # the system's C headers
        return tree_bytes(["/usr/include"], want, lambda f: f.endswith(".h"))
    if name == "binary":  # shared libraries
        return tree_bytes(["/usr/lib/x86_64-linux-gnu", "/usr/lib"], want, lambda f: ".so" in f)
    if name == "random":
        return random.Random(20261222).randbytes(want)
    if name == "zeros":
        return bytes(want)
    if name == "logs":
        return log_lines(want, 4, 4)
    if name == "terse":  # logs of fewer paths and ids
        return log_lines(want, 1, 3)
    sys.exit(f"corpora: unknown corpus {name}")


def main():
    out_dir, corpora, sizes = sys.argv[1], sys.argv[2].split(), [int(s) for s in sys.argv[3].split()]
    os.makedirs(out_dir, exist_ok=True)
    for name in corpora:
        whole = None
        for size in sizes:
            base = os.path.join(out_dir, f"{name}-{size}")
            if all(os.path.exists(base + ext) for ext in (".raw", ".z", ".gz")):
                continue
            if whole is None:
                whole = corpus(name, max(sizes))
            raw = whole[:size]
            for ext, data in ((".raw", raw), (".z", zlib.compress(raw, 6)),
                              (".gz", gzip.compress(raw, 6, mtime=0))):
                with open(base + ext + ".part", "wb") as f:
                    f.write(data)
                os.replace(base + ext + ".part", base + ext)


main()
