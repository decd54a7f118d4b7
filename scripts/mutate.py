#!/usr/bin/env python3
"""Mutation run over uncompress's decoder: each rule and bound removed or loosened in turn, the
unit tests built and run on the mutant, in a plain tree and an ASan/UBSan one. A mutant one of
them fails is killed; one both pass survives, and is either equivalent (it changes no result)
or a rule no test holds.

    python3 scripts/mutate.py [NAME ...]      all mutants, or those named

Works on a copy of the checkout under build-mutants/ (the checkout itself is never touched) and
prints a Markdown table. JOBS sets the build's jobs; MUTATE_WORK another folder for the copy,
so that two runs can share the mutants out.
"""
import os
import shutil
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
WORK = os.environ.get("MUTATE_WORK", os.path.join(ROOT, "build-mutants"))
DECODE = "codec/deflate_decode.cpp"
WHOLE = "codec/inflate_buffer.cpp"
BLOCK = "codec/output_block.cpp"
BLOCK_HEADER = "codec/output_block.h"
GZIP = "codec/gz_inflate_buffer.cpp"

# name, file, text as it stands, text of the mutant. Each text stands once in its file.
MUTANTS = [
    ("HLIT over 286 taken", DECODE,
     "if (nlen > MAX_LITLEN || ndist > MAX_DIST)", "if (ndist > MAX_DIST)"),
    ("HDIST over 30 taken", DECODE,
     "if (nlen > MAX_LITLEN || ndist > MAX_DIST)", "if (nlen > MAX_LITLEN)"),
    ("no refill after the sixteenth code length code's length", DECODE,
     "    if (i % 16 == 0) refill(r);", "    if (i == 0) refill(r);"),
    ("incomplete code length code taken", DECODE,
     "if (!complete(count, PRECODE_BITS))", "if (!complete(count, PRECODE_BITS) && false)"),
    ("repeat before the first length", DECODE,
     "if (i == 0) return deflate_verdict::repeat_first;", "if (i < 0) return deflate_verdict::repeat_first;"),
    ("repeat past the count", DECODE,
     "if (i + repeat > nlen + ndist)", "if (i + repeat > MAX_LITLEN + MAX_DIST)"),
    ("no end-of-block code taken", DECODE,
     "if (lengths[END_OF_BLOCK] == 0)", "if (lengths[END_OF_BLOCK] == 99)"),
    ("incomplete literal/length code taken", DECODE,
     "if (!complete(litlen_count, MAX_BITS))",
     "if (!complete(litlen_count, MAX_BITS) && litlen_count[0] == 999)"),
    ("incomplete distance code taken", DECODE,
     "if (!complete(dist_count, MAX_BITS))",
     "if (!complete(dist_count, MAX_BITS) && dist_count[0] == 999)"),
    ("286 and 287 read as lengths of 258", DECODE,
     "if (symbol >= MAX_LITLEN) return NEVER;",
     "if (symbol >= MAX_LITLEN) return uint32_t{258} << VALUE_AT;"),
    ("distances 30 and 31 read as 24,577", DECODE,
     "if (symbol >= MAX_DIST) return NEVER;",
     "if (symbol >= MAX_DIST) return uint32_t{24577} << VALUE_AT | 13;"),
    ("fast loop: a literal/length never sent decoded", DECODE,
     "      if ((entry & NEVER) != 0) {\n        verdict = deflate_verdict::never_sent;",
     "      if ((entry & NEVER) != 0 && false) {\n        verdict = deflate_verdict::never_sent;"),
    ("fast loop: a distance never sent decoded", DECODE,
     "      if ((dist & NEVER) != 0) {", "      if ((dist & NEVER) != 0 && false) {"),
    ("slow road: a literal/length never sent decoded", DECODE,
     "  if ((entry & NEVER) != 0) return deflate_verdict::never_sent;",
     "  if ((entry & NEVER) != 0 && false) return deflate_verdict::never_sent;"),
    ("slow road: a distance never sent decoded", DECODE,
     "  if ((dist & NEVER) != 0) return deflate_verdict::never_sent;",
     "  if ((dist & NEVER) != 0 && false) return deflate_verdict::never_sent;"),
    ("fast loop: a distance one too far", DECODE,
     "if (distance > static_cast<size_t>(out - begin)) {",
     "if (distance > static_cast<size_t>(out - begin) + 1) {"),
    ("slow road: a distance one too far", DECODE,
     "if (distance > *at) return deflate_verdict::too_far_back;",
     "if (distance > *at + 1) return deflate_verdict::too_far_back;"),
    ("a literal/length past the input", DECODE,
     "  take(r, entry & CONSUMED);\n  if (overran(*r)) return deflate_verdict::input_ended;",
     "  take(r, entry & CONSUMED);"),
    ("a distance past the input", DECODE,
     "  take(r, dist & CONSUMED);\n  if (overran(*r)) return deflate_verdict::input_ended;",
     "  take(r, dist & CONSUMED);"),
    ("a stored block's lengths past the input", DECODE,
     "  if (overran(*r)) return deflate_verdict::input_ended;\n  if ((complement",
     "  if ((complement"),
    ("a stored block's data past the input", DECODE,
     "if (len - from < stored) return deflate_verdict::input_ended;",
     "if (len - from + 1 < stored) return deflate_verdict::input_ended;"),
    ("a dynamic header past the input", DECODE,
     "  if (overran(*r)) return deflate_verdict::input_ended;\n  if (lengths[END_OF_BLOCK]",
     "  if (lengths[END_OF_BLOCK]"),
    ("a cut 286 refused as never sent", DECODE,
     "  if (overran(*r)) return deflate_verdict::input_ended;\n  if ((entry & NEVER) != 0) return deflate_verdict::never_sent;",
     "  if ((entry & NEVER) != 0) return deflate_verdict::never_sent;\n  if (overran(*r)) return deflate_verdict::input_ended;"),
    ("a code length code's lengths past the input", DECODE,
     "  if (overran(*r)) return deflate_verdict::input_ended;\n  uint16_t count",
     "  uint16_t count"),
    ("a repeat's extra bits past the input", DECODE,
     "    if (overran(*r)) return deflate_verdict::input_ended;\n    uint8_t value = 0;",
     "    uint8_t value = 0;"),
    ("zero bits past the input not counted", DECODE,
     "inline bool overran(const bit_input& r) { return r.count < 8 * r.padded; }",
     "inline bool overran(const bit_input& r) { return r.count + 8 < 8 * r.padded; }"),
    ("NLEN unchecked", DECODE,
     "if ((complement ^ 0xffff) != stored)", "if ((complement ^ 0xffff) != stored && false)"),
    ("NLEN checked one way only", DECODE,
     "if ((complement ^ 0xffff) != stored)", "if ((complement ^ 0xffff) > stored)"),
    ("BTYPE 11 read as fixed", DECODE,
     "} else if (type == BTYPE_FIXED) {", "} else if (type == BTYPE_FIXED || type == 3) {"),
    ("fast loop: one input word less in hand", DECODE,
     "constexpr ptrdiff_t FAST_INPUT = 16;", "constexpr ptrdiff_t FAST_INPUT = 8;"),
    ("fast loop: no room for the copy's overrun", DECODE,
     "constexpr size_t FAST_OUTPUT = FAST_ROUND_OUTPUT + COPY_OVERRUN;",
     "constexpr size_t FAST_OUTPUT = FAST_ROUND_OUTPUT;"),
    ("a word copy for distances under a word", DECODE,
     "  if (distance >= 8) {\n    copy_word(out, from);", "  if (distance >= 4) {\n    copy_word(out, from);"),
    ("distance 1's fill by memset from the wrong byte", DECODE,
     "std::memset(out, from[0], length);", "std::memset(out, out[0], length);"),
    ("no room for the zero", BLOCK,
     "  return output_reserve(block, at + more + 1);", "  return output_reserve(block, at + more);"),
    ("the block's room counted without the zero", DECODE,
     "if (at + more + 1 <= block->capacity) return deflate_verdict::decoded;",
     "if (at + more <= block->capacity) return deflate_verdict::decoded;"),
    ("a foretold size with no byte for the zero", BLOCK,
     "if (expected > at + more + 1 && output_reserve(block, static_cast<size_t>(expected)))",
     "if (expected >= at + more && output_reserve(block, static_cast<size_t>(expected)))"),
    ("no expected output: growth by half alone", BLOCK,
     "  uint64_t expected = at + at / (uint64_t{read} + 1) * left;",
     "  uint64_t expected = at + 0 * at / (uint64_t{read} + 1) * left;"),
    ("expected output unbounded", BLOCK,
     "  if (expected > most) expected = most;", "  (void)most;"),
    ("extra bits counted from the code's start", DECODE,
     "return static_cast<uint32_t>(taken >> ((entry >> CODE_AT) & SHIFT_MASK));",
     "return static_cast<uint32_t>(taken >> ((entry >> CODE_AT) & 7));"),
    ("subtables one bit smaller", DECODE,
     "          sub_bits = len - root;\n          int room = 1 << sub_bits;\n          while (sub_bits + root < longest) {",
     "          sub_bits = len - root;\n          int room = 1 << sub_bits;\n          while (sub_bits + root < longest - 1) {"),
    ("FCHECK unchecked", WHOLE,
     "      (unsigned{data[0]} << 8 | data[1]) % FCHECK_DIVISOR != 0)",
     "      (unsigned{data[0]} << 8 | data[1]) % FCHECK_DIVISOR == 99)"),
    ("a preset dictionary decoded", WHOLE,
     "(data[1] & FLG_FDICT) != 0 ||", "(data[1] & FLG_FDICT) == 99 ||"),
    ("a smaller window decoded", WHOLE,
     "data[0] != CMF_DEFLATE_32K ||", "(data[0] & 0x0f) != 8 ||"),
    ("the Adler-32 unchecked", WHOLE,
     "big_endian32(deflate + used) == libdeflate_adler32(1, block.bytes, decoded);",
     "big_endian32(deflate + used) != libdeflate_adler32(1, block.bytes, decoded) + 1;"),
    ("a trailer cut short read", WHOLE,
     "deflate_len - used >= ADLER32_SIZE &&", "deflate_len - used >= 1 &&"),
    # Equivalent alone: the decoder leaves room for the zero, so finishing grows nothing. With the
    # foretold size above taken as well, the heap refusals test sees a block with no zero.
    ("the whole path's finish unchecked", WHOLE,
     "if (!output_finish(&block, decoded)) {", "if (!output_finish(&block, decoded) && false) {"),
    ("the first guess the input's size", BLOCK,
     "stored ? len : len * FIRST_GUESS_RATIO;", "stored ? len : len;"),
    # Where zlib's passes stop, each rule shifted by one: gzuncompress's trace must then differ.
    ("a pass's stop told the input before its literal", DECODE,
     "    block->bytes[(*at)++] = static_cast<unsigned char>(entry >> VALUE_AT);\n    if constexpr (watched) {\n      if (!pass_stops_before(stops, *at, bytes_read(*r, r->start)))",
     "    block->bytes[(*at)++] = static_cast<unsigned char>(entry >> VALUE_AT);\n    if constexpr (watched) {\n      if (!pass_stops_before(stops, *at, bytes_read(*r, r->start) - 1))"),
    ("a pass's stop told the input a byte short of its match's end", DECODE,
     "  *at += length;\n  if constexpr (watched) {\n    if (!pass_stops_before(stops, *at, bytes_read(*r, r->start)))",
     "  *at += length;\n  if constexpr (watched) {\n    if (!pass_stops_before(stops, *at, bytes_read(*r, r->start) - 1))"),
    ("a symbol's last bits not rounded up to a byte", DECODE,
     "  return static_cast<size_t>(r.next - data) + r.padded - r.count / 8;",
     "  return static_cast<size_t>(r.next - data) + r.padded - (r.count + 7) / 8;"),
    ("a pass ends when its room is full, not when a byte does not fit", DECODE,
     "  while (stops->stop < at)", "  while (stops->stop <= at)"),
    ("a stored byte at a stop counted as taken", DECODE,
     "if (!stops->reached(stops, from + (stops->stop - *at)))",
     "if (!stops->reached(stops, from + (stops->stop - *at) + 1))"),
    ("a stored block's stop at its end missed", DECODE,
     "    while (stops->stop < *at + stored)", "    while (stops->stop + 1 < *at + stored)"),
    ("the fast loop one byte nearer a stop", DECODE,
     "constexpr size_t FAST_ROUND_OUTPUT = 2 + MAX_MATCH;",
     "constexpr size_t FAST_ROUND_OUTPUT = 1 + MAX_MATCH;"),
    ("a checked round's stop met a byte late", DECODE,
     "    if (out <= stop_at) return false;", "    if (out <= stop_at + 1) return false;"),
    ("a checked round's input taken rounded down", DECODE,
     "size_t taken = static_cast<size_t>(next - r->start) - ((count & SHIFT_MASK) >> 3);",
     "size_t taken = static_cast<size_t>(next - r->start) - (((count & SHIFT_MASK) + 7) >> 3);"),
    ("a checked round unchecked after a match", DECODE,
     "    out += length;\n    if constexpr (checked) {\n      if (passed_stop()) break;\n    }\n",
     "    out += length;\n"),
    ("a checked round unchecked after its first literal", DECODE,
     "      *out++ = static_cast<unsigned char>(entry >> VALUE_AT);\n      if constexpr (checked) {\n        if (passed_stop()) break;\n      }\n      entry = t.litlen[bits & litlen_mask];\n      saved = bits;",
     "      *out++ = static_cast<unsigned char>(entry >> VALUE_AT);\n      entry = t.litlen[bits & litlen_mask];\n      saved = bits;"),
    ("the next pass offered one byte more", GZIP,
     "  stops->stop += output_pass_offer(p->unread - input_taken);",
     "  stops->stop += output_pass_offer(p->unread - input_taken) + 1;"),
    # Only a pass offered nothing matters: one offered less than the trailer is declined anyway.
    ("a pass with the input used up offered nothing", GZIP,
     "  if (p->unread - input_taken < GZIP_TRAILER_SIZE) {", "  if (false) {"),
    ("the first pass offered the input once", GZIP,
     "  p->stops = pass_stops{output_pass_offer(unread), zlib_pass_ended};",
     "  p->stops = pass_stops{unread, zlib_pass_ended};"),
    ("a trailer of its CRC-32 alone decoded", GZIP,
     "              unread - used >= GZIP_TRAILER_SIZE;", "              unread - used >= 4;"),
    ("the block never fitted", BLOCK,
     "if (block->capacity <= len + 1 + len / 4 + FIT_SLACK) return;", "return;"),
    ("the fit's slack half the output", BLOCK,
     "if (block->capacity <= len + 1 + len / 4 + FIT_SLACK) return;",
     "if (block->capacity <= len + 1 + len / 2 + FIT_SLACK) return;"),
    ("a fit with no byte for the zero", BLOCK,
     "heap_resize(block->bytes, len + 1)", "heap_resize(block->bytes, len)"),
    # Sizes a trailer foretells, and the offer both zlib's passes and their model are made of.
    ("any foretold size taken", BLOCK,
     "  if (told / DEFLATE_MAX_RATIO <= len) return told + 1 + room;", "  return told + 1 + room;"),
    ("a foretold size one byte of data short taken", BLOCK,
     "  if (told / DEFLATE_MAX_RATIO <= len) return told + 1 + room;",
     "  if (told / DEFLATE_MAX_RATIO <= len + 1) return told + 1 + room;"),
    ("zlib's passes offered the unread input once", BLOCK_HEADER,
     "{ return 2 * unread; }", "{ return unread; }"),
]

# The 2 GiB test takes seconds and touches nothing a mutant changes.
FILTER = "--gtest_filter=-Host.InputOfTwoGibibytesIsRefusedByEveryFunction"


# The heap tests ask for impossible sizes, which ASan must refuse rather than abort on.
ENV = dict(os.environ, ASAN_OPTIONS="allocator_may_return_null=1")


def run(cmd, cwd, timeout=600):
    try:
        done = subprocess.run(cmd, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              timeout=timeout, env=ENV)
        return done.returncode, done.stdout.decode(errors="replace")
    except subprocess.TimeoutExpired:
        return -1, "timed out"


def prepare(tree, sanitize):
    src = os.path.join(WORK, tree, "src")
    build = os.path.join(WORK, tree, "build")
    if os.path.exists(src):
        shutil.rmtree(src)
    os.makedirs(src)
    archive = subprocess.run(["git", "ls-files", "-z"], cwd=ROOT, stdout=subprocess.PIPE, check=True)
    for name in archive.stdout.decode().split("\0"):
        if name:
            os.makedirs(os.path.dirname(os.path.join(src, name)), exist_ok=True)
            # A fresh time on every copy: the checkout's own, older than the objects built of
            # the last mutant, would leave those objects standing for the restored source.
            shutil.copy(os.path.join(ROOT, name), os.path.join(src, name))
    cmd = ["cmake", "-S", src, "-B", build, "-DCMAKE_BUILD_TYPE=RelWithDebInfo",
           "-DQVRAVELIN_TESTS=ON", "-DQVRAVELIN_LUA_VERSION=5.1"]
    if sanitize:
        cmd.append("-DQVRAVELIN_SANITIZE=ON")
    code, out = run(cmd, ROOT)
    if code != 0:
        sys.exit("mutate: configure failed\n" + out)
    return src, build


def verdict(src, build, mutant):
    _, path, before, after = mutant
    target = os.path.join(src, path)
    original = open(target).read()
    if original.count(before) != 1:
        return "not applied: the text stands %d times" % original.count(before)
    open(target, "w").write(original.replace(before, after))
    try:
        code, out = run(["cmake", "--build", build, "--target", "unit_tests", "-j",
                         os.environ.get("JOBS", str(os.cpu_count() or 2))], ROOT)
        if code != 0:
            return "build failed"
        code, out = run([os.path.join(build, "tests", "unit_tests"), FILTER], build, timeout=300)
        if code == 0:
            return "survived"
        failed = sorted({line.split("]", 1)[1].split("(")[0].strip() for line in out.splitlines()
                         if line.startswith("[  FAILED  ]") and "listed below" not in line
                         and "FAILED TEST" not in line})
        if failed:
            return "killed: " + ", ".join(failed)
        report = [line for line in out.splitlines() if "runtime error" in line or "ERROR:" in line]
        return "killed: " + (report[0].split(": ", 1)[-1][:70] if report else "the tests crashed")
    finally:
        open(target, "w").write(original)


def main():
    wanted = set(sys.argv[1:])
    mutants = [m for m in MUTANTS if not wanted or m[0] in wanted]
    trees = [("plain", prepare("plain", False)), ("asan", prepare("asan", True))]
    for _, (src, build) in trees:  # the unmutated tests must pass first
        code, out = run(["cmake", "--build", build, "--target", "unit_tests"], ROOT)
        if code != 0 or run([os.path.join(build, "tests", "unit_tests"), FILTER], build)[0] != 0:
            sys.exit("mutate: the unmutated tests fail in " + build)
    print("| mutant | plain tree | ASan/UBSan tree |")
    print("|---|---|---|")
    survivors = 0
    for mutant in mutants:
        results = [verdict(src, build, mutant) for _, (src, build) in trees]
        survivors += all(r == "survived" for r in results)
        print("| %s | %s | %s |" % (mutant[0], results[0], results[1]), flush=True)
    print("\n%d mutants, %d survived" % (len(mutants), survivors))


if __name__ == "__main__":
    main()
