#include "codec/deflate_blocks.h"

#include <cstdint>
#include <cstring>

namespace {

// RFC 1951's limits and field values.
constexpr int MAX_LITLEN = 286;  // literal/length codes a dynamic header may give
constexpr int MAX_DIST = 30;     // distance codes likewise
constexpr int FIXED_LITLEN = 288;
constexpr int FIXED_DIST = 32;
constexpr int MAX_BITS = 15;  // bits of a literal/length or distance code
constexpr int PRECODE_SYMBOLS = 19;
constexpr int PRECODE_BITS = 7;  // bits of a code length code
constexpr int END_OF_BLOCK = 256;
constexpr int FIRST_LENGTH = 257;
constexpr int BTYPE_STORED = 0;
constexpr int BTYPE_FIXED = 1;
constexpr int BTYPE_DYNAMIC = 2;
constexpr int REPEAT_PREVIOUS = 16;
constexpr int REPEAT_ZERO = 17;
constexpr uint8_t PRECODE_ORDER[PRECODE_SYMBOLS] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                    11, 4,  12, 3, 13, 2, 14, 1, 15};
// Match lengths of symbols 257..285 and distances' extra bits of symbols 0..29.
constexpr uint16_t LENGTH_BASE[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                      15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                      67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t LENGTH_EXTRA[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint8_t DIST_EXTRA[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// A table entry, looked up by the next TABLE_BITS bits: the bits it consumes in its low byte,
// flags above them and, for literal/length codes, the bytes it adds to the output on top.
constexpr uint32_t CONSUMED = 0xff;
constexpr uint32_t MATCH = 1u << 8;   // a distance code follows
constexpr uint32_t EXTRA = 1u << 9;   // the length's extra bits (count at EXTRA_AT) follow
constexpr uint32_t END = 1u << 10;    // end of the block
constexpr uint32_t LONG = 1u << 11;   // a code longer than the table's bits: decoded bit by bit
constexpr uint32_t NEVER = 1u << 12;  // a symbol that never occurs in DEFLATE data
constexpr uint32_t FLAGS = 0xff00;
constexpr int EXTRA_AT = 13;
constexpr int ADDED_AT = 16;
constexpr int LITLEN_TABLE_BITS = 11;
constexpr int DIST_TABLE_BITS = 10;

// A code as canonical Huffman codes have it: how many codes of each length, and the symbols
// by code. The tables look most codes up at once; `count` and `symbols` decode the rest.
struct code_table {
  uint16_t count[MAX_BITS + 1];
  uint16_t symbols[FIXED_LITLEN];
  uint32_t* table;
  int table_bits;
};

struct block_codes {
  uint32_t litlen_table[1 << LITLEN_TABLE_BITS];
  uint32_t dist_table[1 << DIST_TABLE_BITS];
  code_table litlen;
  code_table dist;
};

// What a literal/length symbol does, consumed after a code of `length` bits looked up at
// `index`; its extra bits are taken here too where the table's bits hold them.
constexpr uint32_t litlen_entry(int symbol, int length, unsigned index) {
  if (symbol < END_OF_BLOCK) return uint32_t{1} << ADDED_AT | static_cast<uint32_t>(length);
  if (symbol == END_OF_BLOCK) return END | static_cast<uint32_t>(length);
  if (symbol >= MAX_LITLEN) return NEVER;  // 286 and 287, which only a fixed block can send
  uint32_t base = LENGTH_BASE[symbol - FIRST_LENGTH];
  int extra = LENGTH_EXTRA[symbol - FIRST_LENGTH];
  if (length + extra > LITLEN_TABLE_BITS)
    return (base << ADDED_AT) | MATCH | EXTRA | static_cast<uint32_t>(extra) << EXTRA_AT |
           static_cast<uint32_t>(length);
  uint32_t value = (index >> length) & ((1u << extra) - 1);
  return (base + value) << ADDED_AT | MATCH | static_cast<uint32_t>(length + extra);
}

// A distance's code and extra bits, which only need stepping over.
constexpr uint32_t dist_entry(int symbol, int length) {
  if (symbol >= MAX_DIST) return NEVER;
  return static_cast<uint32_t>(length + DIST_EXTRA[symbol]);
}

// Whether `n` code lengths make a complete code: none over-subscribed and none missing, which
// zlib and libdeflate read alike. zlib also takes a lone code of one bit, and libdeflate some
// incomplete ones more; both are left to zlib.
constexpr bool complete(const uint8_t* lengths, int n, int max_bits, uint16_t* count) {
  for (int len = 0; len <= max_bits; len++) count[len] = 0;
  for (int s = 0; s < n; s++) count[lengths[s]]++;
  int left = 1;
  for (int len = 1; len <= max_bits; len++) {
    left = (left << 1) - count[len];
    if (left < 0) return false;
  }
  return left == 0;
}

constexpr unsigned reversed(unsigned code, int length) {
  unsigned r = 0;
  for (int b = 0; b < length; b++) r |= ((code >> b) & 1) << (length - 1 - b);
  return r;
}

// Fills c's table from the lengths of its n symbols, which make a complete code (c->count
// already counted). Codes arrive from their most significant bit, so each is looked up reversed.
template <typename Entry>
constexpr void build_table(code_table* c, const uint8_t* lengths, int n, Entry entry) {
  uint16_t offset[MAX_BITS + 2] = {};
  for (int len = 1; len <= MAX_BITS; len++) offset[len + 1] = offset[len] + c->count[len];
  for (int s = 0; s < n; s++)
    if (lengths[s] != 0) c->symbols[offset[lengths[s]]++] = static_cast<uint16_t>(s);

  const unsigned size = 1u << c->table_bits;
  unsigned code = 0;
  int at = 0;
  for (int len = 1; len <= MAX_BITS; len++, code <<= 1) {
    for (int k = 0; k < c->count[len]; k++, code++) {
      int symbol = c->symbols[at++];
      unsigned index = reversed(code, len);
      if (len > c->table_bits) {
        c->table[index & (size - 1)] = LONG;
        continue;
      }
      // The same entry in every slot, but for a length whose extra bits the slots hold.
      uint32_t first = entry(symbol, len, index);
      unsigned extra =
          (first & FLAGS) == MATCH ? (first & CONSUMED) - static_cast<unsigned>(len) : 0;
      for (unsigned i = index; i < size; i += 1u << len)
        c->table[i] = first + (((i >> len) & ((1u << extra) - 1)) << ADDED_AT);
    }
  }
}

// A match whose length and distance codes, extra bits and all, fit the table's bits together
// is looked up as one entry that only adds bytes, as a literal does: the walk needs no more of it.
constexpr void fold_matches(uint32_t* table, const uint32_t* dist_table) {
  for (unsigned i = 0; i < (1u << LITLEN_TABLE_BITS); i++) {
    uint32_t entry = table[i];
    if ((entry & FLAGS) != MATCH) continue;
    unsigned used = entry & CONSUMED;
    uint32_t dist = dist_table[(i >> used) & ((1u << DIST_TABLE_BITS) - 1)];
    if ((dist & FLAGS) != 0 || used + (dist & CONSUMED) > LITLEN_TABLE_BITS) continue;
    table[i] = (entry & ~(FLAGS | CONSUMED)) | (used + (dist & CONSUMED));
  }
}

// Two such entries in one look-up where both fit the table's bits: text is mostly literals,
// and the walk only counts what they add. Later entries read earlier ones, so it runs from the
// top.
constexpr void pair_entries(uint32_t* table) {
  for (unsigned i = 1u << LITLEN_TABLE_BITS; i-- > 0;) {
    uint32_t first = table[i];
    if ((first & FLAGS) != 0) continue;
    unsigned used = first & CONSUMED;
    uint32_t second = table[i >> used];
    if ((second & FLAGS) != 0 || used + (second & CONSUMED) > LITLEN_TABLE_BITS) continue;
    table[i] =
        ((first >> ADDED_AT) + (second >> ADDED_AT)) << ADDED_AT | (used + (second & CONSUMED));
  }
}

// The symbol of a code longer than the table's bits, read one bit at a time as zlib's puff
// does; -1 where the bits name no code. Sets *length to the code's length.
int decode_long(const code_table& c, uint64_t bits, int* length) {
  int code = 0;
  int first = 0;
  int index = 0;
  for (int len = 1; len <= MAX_BITS; len++) {
    code |= static_cast<int>(bits & 1);
    bits >>= 1;
    int count = c.count[len];
    if (code - count < first) {
      *length = len;
      return c.symbols[index + (code - first)];
    }
    index += count;
    first += count;
    first <<= 1;
    code <<= 1;
  }
  return -1;
}

constexpr void build_codes(block_codes* b, const uint8_t* litlen, int nlen, const uint8_t* dist,
                           int ndist) {
  b->litlen.table = b->litlen_table;
  b->litlen.table_bits = LITLEN_TABLE_BITS;
  b->dist.table = b->dist_table;
  b->dist.table_bits = DIST_TABLE_BITS;
  build_table(&b->litlen, litlen, nlen, litlen_entry);
  build_table(&b->dist, dist, ndist,
              [](int symbol, int length, unsigned) { return dist_entry(symbol, length); });
  fold_matches(b->litlen_table, b->dist_table);
  pair_entries(b->litlen_table);
}

// The fixed codes of BTYPE 01, with the symbols that never occur (literal/length 286 and 287,
// distances 30 and 31) marked so: zlib refuses them, libdeflate reads them as matches.
struct fixed_codes {
  block_codes codes;
  constexpr fixed_codes() : codes{} {
    uint8_t lengths[FIXED_LITLEN + FIXED_DIST] = {};
    for (int s = 0; s < FIXED_LITLEN; s++) lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
    for (int s = 0; s < FIXED_DIST; s++) lengths[FIXED_LITLEN + s] = 5;
    complete(lengths, FIXED_LITLEN, MAX_BITS, codes.litlen.count);
    complete(lengths + FIXED_LITLEN, FIXED_DIST, MAX_BITS, codes.dist.count);
    build_codes(&codes, lengths, FIXED_LITLEN, lengths + FIXED_LITLEN, FIXED_DIST);
  }
};

// Bits from the least significant end. Eight bytes are loaded at a time while that many remain;
// past the input it reads zeros and counts them, so a walk that ran off the end is told.
struct bit_reader {
  const unsigned char* next;
  const unsigned char* end;
  uint64_t bits;
  unsigned count;  // bits held
  size_t padded;   // zero bytes read past the end
};

inline uint64_t little_endian64(const unsigned char* p) {
  uint64_t word;
  std::memcpy(&word, p, sizeof word);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  word = __builtin_bswap64(word);
#endif
  return word;
}

// At least 56 bits held.
inline void refill(bit_reader* r) {
  if (r->end - r->next >= 8) {
    // The bits above `count` are zeros, or the same bits again from the last load.
    r->bits |= little_endian64(r->next) << r->count;
    r->next += (63 - r->count) >> 3;
    r->count |= 56;
    return;
  }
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

inline unsigned take(bit_reader* r, unsigned n) {
  auto value = static_cast<unsigned>(r->bits & ((uint64_t{1} << n) - 1));
  r->bits >>= n;
  r->count -= n;
  return value;
}

// Bytes of the input wholly or partly read so far, the padding included.
size_t bytes_read(const bit_reader& r, const unsigned char* data) {
  return static_cast<size_t>(r.next - data) + r.padded - r.count / 8;
}

// A dynamic header within zlib's rules for it, and then some: complete codes only, a repeat
// only after a length and never past the count, a code for the end of the block. The code
// lengths are left in `lengths`, *nlen of literal/length codes and *ndist of distance codes.
bool read_dynamic_header(bit_reader* r, block_codes* b, uint8_t* lengths, int* nlen_out,
                         int* ndist_out) {
  refill(r);
  int nlen = static_cast<int>(take(r, 5)) + 257;  // HLIT
  int ndist = static_cast<int>(take(r, 5)) + 1;   // HDIST
  int ncode = static_cast<int>(take(r, 4)) + 4;   // HCLEN
  if (nlen > MAX_LITLEN || ndist > MAX_DIST) return false;
  std::memset(lengths, 0, MAX_LITLEN + MAX_DIST);
  for (int i = 0; i < ncode; i++) {
    if (i % 16 == 0) refill(r);
    lengths[PRECODE_ORDER[i]] = static_cast<uint8_t>(take(r, 3));
  }
  uint16_t count[MAX_BITS + 1];
  if (!complete(lengths, PRECODE_SYMBOLS, PRECODE_BITS, count)) return false;
  // The code length code, looked up by its next seven bits: symbol << 3 | length.
  uint8_t precode[1 << PRECODE_BITS];
  unsigned code = 0;
  for (int len = 1; len <= PRECODE_BITS; len++, code <<= 1) {
    for (int s = 0; s < PRECODE_SYMBOLS; s++) {
      if (lengths[s] != len) continue;
      for (unsigned at = reversed(code, len); at < (1u << PRECODE_BITS); at += 1u << len)
        precode[at] = static_cast<uint8_t>(s << 3 | len);
      code++;
    }
  }

  for (int i = 0; i < PRECODE_SYMBOLS; i++) lengths[i] = 0;
  for (int i = 0; i < nlen + ndist;) {
    refill(r);
    unsigned entry = precode[r->bits & ((1u << PRECODE_BITS) - 1)];
    take(r, entry & 7);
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
  if (lengths[END_OF_BLOCK] == 0 || !complete(lengths, nlen, MAX_BITS, b->litlen.count) ||
      !complete(lengths + nlen, ndist, MAX_BITS, b->dist.count))
    return false;
  *nlen_out = nlen;
  *ndist_out = ndist;
  return true;
}

// The slow road of walk_symbols, one symbol at a time with every refill checked: for codes
// longer than the table's bits and for the input's last bytes. Steps over one literal or
// match, adding what it decodes to *added, or over the end of the block (*ended). False on a
// symbol that never occurs.
bool walk_symbol(bit_reader* r, const block_codes& b, uint64_t* added, bool* ended) {
  refill(r);
  uint32_t entry = b.litlen_table[r->bits & ((1u << LITLEN_TABLE_BITS) - 1)];
  if ((entry & LONG) != 0) {
    int length = 0;
    int symbol = decode_long(b.litlen, r->bits, &length);
    if (symbol < 0) return false;
    // Longer than the table's bits, so a length's extra bits are never counted in.
    entry = litlen_entry(symbol, length, 0);
  }
  if ((entry & NEVER) != 0) return false;
  take(r, entry & CONSUMED);
  if ((entry & END) != 0) {
    *ended = true;
    return true;
  }
  *added += entry >> ADDED_AT;
  if ((entry & EXTRA) != 0) *added += take(r, (entry >> EXTRA_AT) & 7);
  if ((entry & MATCH) == 0) return true;

  uint32_t dist = b.dist_table[r->bits & ((1u << DIST_TABLE_BITS) - 1)];
  if ((dist & FLAGS) != 0) {
    int length = 0;
    int symbol = (dist & LONG) != 0 ? decode_long(b.dist, r->bits, &length) : -1;
    if (symbol < 0 || symbol >= MAX_DIST) return false;
    dist = dist_entry(symbol, length);
  }
  take(r, dist & CONSUMED);
  return true;
}

// Steps over the symbols of one block up to its end, adding what they decode to *decoded.
// False on a symbol that never occurs, or on running past the input's end. The fast loop keeps
// its bits in locals, looks up to three literal entries up per refill (each at most the
// table's bits), and leaves every other case, and the input's last 16 bytes, to walk_symbol.
bool walk_symbols(bit_reader* r, const block_codes& b, uint64_t* decoded) {
  constexpr uint32_t mask = (1u << LITLEN_TABLE_BITS) - 1;
  constexpr uint32_t dist_mask = (1u << DIST_TABLE_BITS) - 1;
  // Bits a match needs at most when its length code fits the table: that code and its extra
  // bits, then a distance code of any length and its extra bits.
  constexpr unsigned match_bits = LITLEN_TABLE_BITS + 5 + MAX_BITS + 13;
  const uint32_t* table = b.litlen_table;
  const uint32_t* dist_table = b.dist_table;
  uint64_t added = 0;
  const unsigned char* const fast_end = r->end - (r->end - r->next < 16 ? r->end - r->next : 16);
  for (bool ended = false; !ended;) {
    uint64_t bits = r->bits;
    unsigned count = r->count;
    const unsigned char* next = r->next;
    while (next < fast_end) {
      bits |= little_endian64(next) << count;
      next += (63 - count) >> 3;
      count |= 56;

      uint32_t entry = table[bits & mask];
      if ((entry & FLAGS) == 0) {
        bits >>= entry & CONSUMED;
        count -= entry & CONSUMED;
        added += entry >> ADDED_AT;
        entry = table[bits & mask];
        if ((entry & FLAGS) == 0) {
          bits >>= entry & CONSUMED;
          count -= entry & CONSUMED;
          added += entry >> ADDED_AT;
          entry = table[bits & mask];
          if ((entry & FLAGS) == 0) {
            bits >>= entry & CONSUMED;
            count -= entry & CONSUMED;
            added += entry >> ADDED_AT;
            continue;
          }
        }
        if (count < match_bits) continue;  // looked up again after the next refill
      }
      if ((entry & (MATCH | EXTRA | LONG | END | NEVER)) != MATCH) {
        if ((entry & (EXTRA | LONG | END | NEVER)) != EXTRA) break;  // the slow road decides
        bits >>= entry & CONSUMED;
        count -= entry & CONSUMED;
        unsigned extra = (entry >> EXTRA_AT) & 7;
        added += (entry >> ADDED_AT) + (bits & ((1u << extra) - 1));
        bits >>= extra;
        count -= extra;
      } else {
        bits >>= entry & CONSUMED;
        count -= entry & CONSUMED;
        added += entry >> ADDED_AT;
      }
      uint32_t dist = dist_table[bits & dist_mask];
      if ((dist & FLAGS) != 0) {
        int length = 0;
        int symbol = (dist & LONG) != 0 ? decode_long(b.dist, bits, &length) : -1;
        if (symbol < 0 || symbol >= MAX_DIST) return false;
        dist = dist_entry(symbol, length);
      }
      bits >>= dist & CONSUMED;
      count -= dist & CONSUMED;
    }
    r->bits = bits;
    r->count = count;
    r->next = next;
    if (!walk_symbol(r, b, &added, &ended) || r->padded > 8) return false;
  }
  *decoded += added;
  return true;
}

}  // namespace

bool blocks_zlib_accepts(const unsigned char* data, size_t len, bool size_last,
                         deflate_walk* walk) {
  // Made by the compiler: the module runs no code of its own when it is loaded.
  static constexpr fixed_codes fixed;
  block_codes dynamic;
  uint64_t total = 0;
  bit_reader r{data, data + len, 0, 0, 0};
  for (;;) {
    size_t at_header = bytes_read(r, data);
    refill(&r);
    bool last = take(&r, 1) != 0;              // BFINAL
    int type = static_cast<int>(take(&r, 2));  // BTYPE
    if (type == BTYPE_STORED) {
      take(&r, r.count & 7);                                // to the byte boundary
      unsigned stored = take(&r, 16);                       // LEN
      if ((take(&r, 16) ^ 0xffff) != stored) return false;  // NLEN
      size_t at = bytes_read(r, data);
      if (at > len || len - at < stored) return false;
      total += stored;
      r = bit_reader{data + at + stored, data + len, 0, 0, 0};
    } else if (type == BTYPE_FIXED) {
      if (!walk_symbols(&r, fixed.codes, &total) || bytes_read(r, data) > len) return false;
    } else if (type == BTYPE_DYNAMIC) {
      uint8_t lengths[MAX_LITLEN + MAX_DIST];
      int nlen = 0;
      int ndist = 0;
      if (!read_dynamic_header(&r, &dynamic, lengths, &nlen, &ndist) || bytes_read(r, data) > len)
        return false;
      // A last dynamic block's symbols are all ones zlib reads too: only its size is unknown.
      if (last && !size_last) {
        *walk = deflate_walk{static_cast<size_t>(total), false, at_header};
        return true;
      }
      build_codes(&dynamic, lengths, nlen, lengths + nlen, ndist);
      if (!walk_symbols(&r, dynamic, &total) || bytes_read(r, data) > len) return false;
    } else {
      return false;
    }
    // A size_t of 32 bits cannot hold what 2 GiB of input can decode to.
    if (total > SIZE_MAX - 1) return false;
    if (last) {
      *walk = deflate_walk{static_cast<size_t>(total), true, at_header};
      return true;
    }
  }
}
