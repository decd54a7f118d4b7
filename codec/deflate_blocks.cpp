#include "codec/deflate_blocks.h"

#include <cstdint>

namespace {

// RFC 1951's limits and field values.
constexpr int MAX_LITLEN = 286;  // literal/length codes
constexpr int MAX_DIST = 30;     // distance codes
constexpr int MAX_BITS = 15;     // bits of a literal/length or distance code
constexpr int PRECODE_SYMBOLS = 19;
constexpr int PRECODE_BITS = 7;  // bits of a code length code
constexpr int END_OF_BLOCK = 256;
constexpr int BTYPE_STORED = 0;
constexpr int BTYPE_DYNAMIC = 2;
constexpr int REPEAT_PREVIOUS = 16;
constexpr int REPEAT_ZERO = 17;
constexpr uint8_t PRECODE_ORDER[PRECODE_SYMBOLS] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                    11, 4,  12, 3, 13, 2, 14, 1, 15};

// Bits from the least significant end; past the input it reads zeros, and counts them.
struct bit_reader {
  const unsigned char* next;
  const unsigned char* end;
  uint64_t bits;
  int count;      // bits held
  size_t padded;  // zero bytes read past the end
};

// At least 56 bits held.
void refill(bit_reader* r) {
  while (r->count <= 56) {
    uint64_t byte = 0;
    if (r->next < r->end) {
      byte = *r->next++;
    } else {
      r->padded++;
    }
    r->bits |= byte << r->count;
    r->count += 8;
  }
}

unsigned take(bit_reader* r, int n) {
  auto value = static_cast<unsigned>(r->bits & ((uint64_t{1} << n) - 1));
  r->bits >>= n;
  r->count -= n;
  return value;
}

// Bits of the input read so far.
size_t bits_read(const bit_reader& r, const unsigned char* data) {
  return (static_cast<size_t>(r.next - data) + r.padded) * 8 - static_cast<size_t>(r.count);
}

// Whether `n` code lengths make a complete code: none over-subscribed and none missing, which
// zlib and libdeflate read alike. zlib also takes a lone code of one bit, and libdeflate none
// at all; both are left to zlib.
bool complete(const uint8_t* lengths, int n, int max_bits, int* count) {
  for (int len = 0; len <= max_bits; len++) count[len] = 0;
  for (int s = 0; s < n; s++) count[lengths[s]]++;
  int left = 1;
  for (int len = 1; len <= max_bits; len++) {
    left = (left << 1) - count[len];
    if (left < 0) return false;
  }
  return left == 0;
}

// The code length code, looked up by its next seven bits as they arrive: symbol << 3 | length.
struct precode {
  uint8_t table[1 << PRECODE_BITS];
};

bool build_precode(precode* p, const uint8_t* lengths) {
  int count[PRECODE_BITS + 1];
  if (!complete(lengths, PRECODE_SYMBOLS, PRECODE_BITS, count)) return false;
  // Canonical codes: by length, then by symbol; each arrives from its most significant bit.
  unsigned code = 0;
  for (int len = 1; len <= PRECODE_BITS; len++) {
    for (int s = 0; s < PRECODE_SYMBOLS; s++) {
      if (lengths[s] != len) continue;
      unsigned reversed = 0;
      for (int b = 0; b < len; b++) reversed |= ((code >> b) & 1) << (len - 1 - b);
      for (unsigned at = reversed; at < (1u << PRECODE_BITS); at += 1u << len)
        p->table[at] = static_cast<uint8_t>(s << 3 | len);
      code++;
    }
    code <<= 1;
  }
  return true;
}

// A dynamic header within zlib's rules for it, and then some: complete codes only, a repeat
// only after a length and never past the count, a code for the end of the block.
bool dynamic_header_accepted(bit_reader* r) {
  refill(r);
  int nlen = static_cast<int>(take(r, 5)) + 257;  // HLIT
  int ndist = static_cast<int>(take(r, 5)) + 1;   // HDIST
  int ncode = static_cast<int>(take(r, 4)) + 4;   // HCLEN
  if (nlen > MAX_LITLEN || ndist > MAX_DIST) return false;
  uint8_t lengths[MAX_LITLEN + MAX_DIST] = {};
  for (int i = 0; i < ncode; i++) {
    if (i % 16 == 0) refill(r);
    lengths[PRECODE_ORDER[i]] = static_cast<uint8_t>(take(r, 3));
  }
  precode code;
  if (!build_precode(&code, lengths)) return false;

  for (int i = 0; i < PRECODE_SYMBOLS; i++) lengths[i] = 0;
  for (int i = 0; i < nlen + ndist;) {
    refill(r);
    unsigned entry = code.table[r->bits & ((1u << PRECODE_BITS) - 1)];
    take(r, static_cast<int>(entry & 7));
    int symbol = static_cast<int>(entry >> 3);
    if (symbol < REPEAT_PREVIOUS) {
      lengths[i++] = static_cast<uint8_t>(symbol);
      continue;
    }
    int repeat = 0;
    uint8_t value = 0;
    if (symbol == REPEAT_PREVIOUS) {
      if (i == 0) return false;
      value = lengths[i - 1];
      repeat = 3 + static_cast<int>(take(r, 2));
    } else if (symbol == REPEAT_ZERO) {
      repeat = 3 + static_cast<int>(take(r, 3));
    } else {
      repeat = 11 + static_cast<int>(take(r, 7));
    }
    if (i + repeat > nlen + ndist) return false;
    while (repeat-- > 0) lengths[i++] = value;
  }
  int count[MAX_BITS + 1];
  return lengths[END_OF_BLOCK] != 0 && complete(lengths, nlen, MAX_BITS, count) &&
         complete(lengths + nlen, ndist, MAX_BITS, count);
}

}  // namespace

bool blocks_zlib_accepts(const unsigned char* data, size_t len) {
  bit_reader r{data, data + len, 0, 0, 0};
  for (;;) {
    refill(&r);
    bool last = take(&r, 1) != 0;              // BFINAL
    int type = static_cast<int>(take(&r, 2));  // BTYPE
    if (type == BTYPE_STORED) {
      take(&r, r.count & 7);                                // to the byte boundary
      unsigned stored = take(&r, 16);                       // LEN
      if ((take(&r, 16) ^ 0xffff) != stored) return false;  // NLEN
      size_t at = bits_read(r, data) / 8;
      if (at > len || len - at < stored) return false;
      if (last) return true;
      r = bit_reader{data + at + stored, data + len, 0, 0, 0};
      continue;
    }
    if (!last) return false;  // the next header lies past codes only decoding steps over
    // A fixed block can send literal/length 286 and 287 and distances 30 and 31, which zlib
    // refuses and libdeflate decodes as matches: only its symbols would tell.
    if (type != BTYPE_DYNAMIC) return false;
    return dynamic_header_accepted(&r) && bits_read(r, data) <= len * 8;
  }
}
