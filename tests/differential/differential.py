#!/usr/bin/env python3
"""Differential test of zlib.uncompress and zlib.gzuncompress.

Valid zlib streams and gzip members are damaged at random (bit flips, cuts, inserted, deleted
and appended bytes, damaged headers and trailers) and decoded twice: by the module, in one child
Lua interpreter for the whole batch, and by an oracle built on Python's zlib. Both must agree
on success or failure, on the bytes and on the message. The seed is printed first and again
with any disagreement; --seed replays a run.
"""

import argparse
import gzip
import os
import random
import re
import struct
import subprocess
import sys
import tempfile
import zlib

CORRUPTED = "input data corrupted"
NOT_GZIP = "not in gzip format"
NEED_DICT = "preset dictionary required"

FTEXT, FHCRC, FEXTRA, FNAME, FCOMMENT, FRESERVED = 0x01, 0x02, 0x04, 0x08, 0x10, 0xE0


# The oracles: (bytes, None) on success, (None, message) on failure.

def oracle_uncompress(data):
    """One zlib stream, which must reach its end; bytes after it are ignored."""
    d = zlib.decompressobj()
    try:
        out = d.decompress(data)
    except zlib.error as e:
        # Python names zlib's status in the message; 2 is Z_NEED_DICT.
        return None, NEED_DICT if str(e).startswith("Error 2 ") else CORRUPTED
    if not d.eof:
        return None, CORRUPTED
    return out, None


def gzip_header_end(data):
    """Where the deflate data starts, after the header fields FLG names (capped at the end)."""
    flags = data[3]
    at = 10  # ID1 ID2 CM FLG MTIME XFL OS
    if flags & FEXTRA:
        xlen = data[at:at + 2]
        at = at + 2 + int.from_bytes(xlen, "little") if len(xlen) == 2 else len(data)
    for field in (FNAME, FCOMMENT):
        if flags & field:
            zero = data.find(b"\0", at)
            at = len(data) if zero < 0 else zero + 1
    if flags & FHCRC:
        at += 2  # CRC16, not checked
    return min(at, len(data))


def oracle_gzuncompress(data):
    """The first gzip member: magic, method, reserved flags, the deflate data to its end and a
    matching CRC-32 right after it. The header CRC and ISIZE are not checked."""
    if len(data) < 2 or data[0] != 0x1F or data[1] != 0x8B:
        return None, NOT_GZIP
    if len(data) < 4 or data[2] != 8 or data[3] & FRESERVED:
        return None, CORRUPTED
    d = zlib.decompressobj(-15)
    try:
        out = d.decompress(data[gzip_header_end(data):])
    except zlib.error:
        return None, CORRUPTED
    if not d.eof or len(d.unused_data) < 4:
        return None, CORRUPTED
    if int.from_bytes(d.unused_data[:4], "little") != zlib.crc32(out):
        return None, CORRUPTED
    return out, None


ORACLES = {"uncompress": oracle_uncompress, "gzuncompress": oracle_gzuncompress}


# Valid streams to start from.

def samples(rng, fixtures):
    text = open(os.path.join(fixtures, "plain.txt"), "rb").read()
    return [
        b"", b"x", b"hello\n", text, text[:300] * 5, bytes(20000),
        bytes(rng.randrange(256) for _ in range(2000)),
    ]


def zlib_streams(rng, fixtures):
    streams = []
    strategies = [zlib.Z_DEFAULT_STRATEGY, zlib.Z_FILTERED, zlib.Z_HUFFMAN_ONLY, zlib.Z_RLE,
                  zlib.Z_FIXED]
    for plain in samples(rng, fixtures):
        for level in (0, 1, 6, 9):
            for wbits in (9, 12, 15):
                c = zlib.compressobj(level, zlib.DEFLATED, wbits, rng.randint(1, 9),
                                     rng.choice(strategies))
                streams.append(c.compress(plain) + c.flush())
        c = zlib.compressobj(6, zlib.DEFLATED, 15, 8, zlib.Z_DEFAULT_STRATEGY, b"hello window")
        streams.append(c.compress(plain) + c.flush())
    folder = os.path.join(fixtures, "zlib")
    streams += [open(os.path.join(folder, n), "rb").read() for n in sorted(os.listdir(folder))]
    return streams


def gzip_member(rng, plain, level):
    """A member with a random mix of the optional header fields."""
    flags = rng.choice([0, FTEXT]) | rng.choice([0, FHCRC]) | rng.choice([0, FEXTRA]) | \
        rng.choice([0, FNAME]) | rng.choice([0, FCOMMENT])
    head = bytes([0x1F, 0x8B, 8, flags]) + struct.pack("<IBB", rng.randrange(2**32), 0, 3)
    if flags & FEXTRA:
        extra = bytes(rng.randrange(256) for _ in range(rng.choice([0, 1, 6, 300])))
        head += struct.pack("<H", len(extra)) + extra
    if flags & FNAME:
        head += b"name.txt\0"
    if flags & FCOMMENT:
        head += b"a comment\0"
    if flags & FHCRC:
        head += struct.pack("<H", zlib.crc32(head) & 0xFFFF)
    c = zlib.compressobj(level, zlib.DEFLATED, -15)
    body = c.compress(plain) + c.flush()
    return head + body + struct.pack("<II", zlib.crc32(plain), len(plain) & 0xFFFFFFFF)


def gzip_streams(rng, fixtures):
    streams = []
    for plain in samples(rng, fixtures):
        for level in (0, 1, 6, 9):
            streams.append(gzip.compress(plain, compresslevel=level, mtime=0))
            streams.append(gzip_member(rng, plain, level))
    folder = os.path.join(fixtures, "gzip")
    streams += [open(os.path.join(folder, n), "rb").read() for n in sorted(os.listdir(folder))]
    return streams


# Damage.

def flip_bits(rng, data):
    data = bytearray(data)
    for _ in range(rng.randint(1, 4)):
        if data:
            data[rng.randrange(len(data))] ^= 1 << rng.randrange(8)
    return bytes(data)


def cut(rng, data):
    # Near the end half the time, where the trailer and the last block are.
    if rng.random() < 0.5:
        at = rng.randrange(len(data) + 1)
    else:
        at = max(0, len(data) - rng.randint(0, 12))
    return data[:at]


def insert_bytes(rng, data):
    at = rng.randrange(len(data) + 1)
    return data[:at] + bytes(rng.randrange(256) for _ in range(rng.randint(1, 8))) + data[at:]


def delete_bytes(rng, data):
    at = rng.randrange(len(data) + 1)
    return data[:at] + data[at + rng.randint(1, 16):]


def append_bytes(rng, data):
    tail = rng.choice([bytes(rng.randrange(256) for _ in range(rng.randint(1, 16))),
                       bytes(rng.randint(1, 8)), data])
    return data + tail


def damage_header(rng, data):
    data = bytearray(data)
    if not data:
        return bytes(data)
    if data[:2] == b"\x1f\x8b" and len(data) > 3 and rng.random() < 0.6:
        # The fields the gzip reader decides on: method, flag bits, XLEN, the zero of FNAME.
        choice = rng.randrange(4)
        if choice == 0:
            data[2] = rng.choice([7, 9, 0, rng.randrange(256)])
        elif choice == 1:
            data[3] ^= rng.choice([FHCRC, FEXTRA, FNAME, FCOMMENT, 0x20, 0x40, 0x80])
        elif choice == 2 and len(data) > 11:
            data[10 + rng.randrange(2)] = rng.randrange(256)
        else:
            data[rng.randrange(min(len(data), 12))] = 0
    else:
        data[rng.randrange(min(len(data), 10))] = rng.randrange(256)
    return bytes(data)


def damage_trailer(rng, data):
    data = bytearray(data)
    if data:
        data[len(data) - rng.randint(1, min(len(data), 8))] ^= rng.randint(1, 255)
    return bytes(data)


MUTATIONS = [flip_bits, cut, insert_bytes, delete_bytes, append_bytes, damage_header,
             damage_trailer]


def make_cases(rng, count, fixtures):
    bases = {"uncompress": zlib_streams(rng, fixtures), "gzuncompress": gzip_streams(rng, fixtures)}
    cases = []
    for _ in range(count):
        name = rng.choice(["uncompress", "gzuncompress"])
        # Now and then the other format, which must be refused.
        own = name
        if rng.random() < 0.1:
            own = "uncompress" if name == "gzuncompress" else "gzuncompress"
        data = rng.choice(bases[own])
        steps = [] if rng.random() < 0.05 else rng.choices(MUTATIONS, k=rng.randint(1, 3))
        for m in steps:
            data = m(rng, data)
        cases.append((name, data, own, [m.__name__ for m in steps]))
    return cases


# The module's side.

def read_results(path, count):
    """Each call's results as (count of values, [(type, bytes), (type, bytes)])."""
    results = []
    with open(path, "rb") as f:
        for _ in range(count):
            n = int(f.readline())
            values = []
            for _ in range(2):
                kind, length = f.readline().split()
                values.append((kind.decode(), f.read(int(length))))
            results.append((n, values))
    return results


def run_module(lua, module_dir, cases):
    here = os.path.dirname(os.path.abspath(__file__))
    with tempfile.TemporaryDirectory(prefix="qv-differential-") as tmp:
        case_file = os.path.join(tmp, "cases")
        result_file = os.path.join(tmp, "results")
        with open(case_file, "wb") as f:
            for name, data, _, _ in cases:
                f.write(b"%s %d\n" % (name.encode(), len(data)) + data)
        # The pattern names the built module alone. The user's LUA_CPATH_5_x would come before
        # LUA_CPATH, and LUA_INIT would run first, so none of theirs reaches the child.
        env = {k: v for k, v in os.environ.items()
               if not re.fullmatch(r"LUA_(C?PATH|INIT)(_\d+_\d+)?", k)}
        env["LUA_CPATH"] = os.path.join(module_dir, "?.so")
        # gzuncompress traces on standard output; the results come through their own file.
        child = subprocess.run([lua, os.path.join(here, "decode.lua"), case_file, result_file],
                               env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        if child.returncode != 0:
            sys.exit("differential: %s failed (%d): %s" % (lua, child.returncode,
                                                          child.stderr.decode(errors="replace")))
        return read_results(result_file, len(cases))


def as_outcome(results):
    """The module's results as the oracle's (bytes, None) or (None, message), or a complaint."""
    n, [(kind1, value1), (kind2, value2)] = results
    if n != 2:
        return "returned %d values" % n
    if kind1 == "string" and kind2 == "number" and float(value2) == len(value1):
        return value1, None
    if kind1 == "nil" and kind2 == "string":
        return None, value2.decode(errors="replace")
    return "returned %s %r, %s %r" % (kind1, value1[:40], kind2, value2[:40])


def show(outcome):
    if isinstance(outcome, str):
        return outcome
    data, message = outcome
    return "nil, %r" % message if data is None else "%d bytes %r" % (len(data), data[:32])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--lua", required=True, help="the Lua interpreter (lua5.1, luajit)")
    parser.add_argument("--module-dir", required=True, help="the folder holding qvravelin.so")
    parser.add_argument("--fixtures", required=True, help="tests/fixtures")
    parser.add_argument("--cases", type=int, default=3000)
    parser.add_argument("--seed", type=int, default=None)
    parser.add_argument("--keep", metavar="DIR", help="write each disagreeing input to DIR")
    args = parser.parse_args()

    seed = args.seed if args.seed is not None else int.from_bytes(os.urandom(4), "little")
    rerun = "--seed %d --cases %d" % (seed, args.cases)
    print("differential: seed %d, %d cases, %s" % (seed, args.cases, args.lua), flush=True)
    rng = random.Random(seed)
    cases = make_cases(rng, args.cases, args.fixtures)
    results = run_module(args.lua, args.module_dir, cases)

    disagreements = 0
    tally = {"uncompress": [0, 0], "gzuncompress": [0, 0]}
    for i, ((name, data, own, steps), result) in enumerate(zip(cases, results)):
        expected = ORACLES[name](data)
        got = as_outcome(result)
        tally[name][expected[0] is None] += 1
        if got == expected:
            continue
        disagreements += 1
        if disagreements <= 10:
            print("differential: case %d (%s) disagrees; rerun with %s" % (i, args.lua, rerun))
            print("  %s of a %s stream damaged by %s, %d bytes: %s%s" % (
                name, "zlib" if own == "uncompress" else "gzip", ", ".join(steps) or "nothing",
                len(data), data[:48].hex(), "..." if len(data) > 48 else ""))
            print("  module: %s" % show(got))
            print("  oracle: %s" % show(expected))
        if args.keep:
            os.makedirs(args.keep, exist_ok=True)
            with open(os.path.join(args.keep, "%d-%d.%s" % (seed, i, name)), "wb") as f:
                f.write(data)
    for name, (good, bad) in tally.items():
        print("differential: %s: %d decoded, %d refused" % (name, good, bad))
    if disagreements:
        print("differential: %d of %d cases disagree (seed %d)" % (disagreements, len(cases), seed))
        return 1
    print("differential: all %d cases agree (seed %d)" % (len(cases), seed))
    return 0


if __name__ == "__main__":
    sys.exit(main())
