#include "codec/deflate_decode.h"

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
constexpr uint16_t LENGTH_BASE[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                      15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                      67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t LENGTH_EXTRA[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t DIST_BASE[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                    33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                    1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t DIST_EXTRA[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// The longest match, and the most extra bits a length's or a distance's code has.
constexpr uint32_t MAX_MATCH = 258;
constexpr int most_of(const uint8_t* values, int n) {
  int most = 0;
  for (int i = 0; i < n; i++) most = values[i] > most ? values[i] : most;
  return most;
}
constexpr int MAX_LENGTH_EXTRA = most_of(LENGTH_EXTRA, 29);  // 5
constexpr int MAX_DIST_EXTRA = most_of(DIST_EXTRA, 30);      // 13
static_assert(LENGTH_BASE[28] == MAX_MATCH, "the last length is the longest match");

// Bits are read into a 64-bit word, and a shift of it reads only the low six bits of its count:
// masking a count to them costs nothing where the processor masks its shifts, and lets the fast
// loop subtract whole entries from the count of bits held, whose low six bits alone are read.
constexpr int WORD_BITS = 64;
constexpr unsigned SHIFT_MASK = WORD_BITS - 1;

// A table entry says in one look-up what a code means, in 32 bits; bits not named are zeros.
//
//   literal                      length, distance             end of block, never sent
//   23-16  the byte              31-16  the base: a length    13 or 14  END or NEVER
//   15     LITERAL                      of 3 to 258, or a     11-8   the code's length
//   11-8   the code's length            distance of 1 to      5-0    the code's length
//   5-0    the code's length            24,577
//                                11-8   the code's length
//                                5-0    the code's length and its extra bits'
//
//   subtable pointer, in the first look-up only
//   31-16  the index of the subtable's first entry
//   12     SUB
//   11-8   the bits that index the subtable
//   5-0    the first look-up's bits
//
// Bits 5-0 are what the entry takes (CONSUMED, read as a shift reads its count), bits 11-8
// where its extra bits start. In a subtable both count from the end of the first look-up's bits,
// which look_up adds back. A length's and a distance's entry have nothing in bits 15-12, so
// extra_bits may read bits 13-8 as a shift count.
constexpr uint32_t CONSUMED = SHIFT_MASK;
constexpr int CODE_AT = 8;
constexpr uint32_t SUB = 1u << 12;      // a longer code: look again, in the subtable named
constexpr uint32_t END = 1u << 13;      // end of the block
constexpr uint32_t NEVER = 1u << 14;    // a symbol that never occurs in DEFLATE data
constexpr uint32_t LITERAL = 1u << 15;  // a literal byte
constexpr uint32_t EXCEPTIONAL = SUB | END | NEVER;
constexpr int VALUE_AT = 16;
static_assert(MAX_BITS + MAX_DIST_EXTRA <= static_cast<int>(CONSUMED) && CONSUMED < (1u << CODE_AT),
              "the bits an entry takes fit below the code's length");
static_assert((MAX_BITS << CODE_AT) < SUB, "a code's length fits below the flags");

// The first look-up takes this many bits; longer codes go on in a subtable. The sizes are the
// most that any complete code needs with these first bits, as zlib's examples/enough counts
// them (288 symbols with 11 bits, 32 with 8, codes of up to 15 bits).
constexpr int LITLEN_BITS = 11;
constexpr int DIST_BITS = 8;
constexpr int LITLEN_ENOUGH = 2342;
constexpr int DIST_ENOUGH = 402;
static_assert(LITLEN_ENOUGH <= 1 << (32 - VALUE_AT), "a subtable's start fits an entry's top");
// Data this short decodes to less than a table of 11 bits holds: its dynamic blocks' first
// look-up takes 8 (662 entries at most, enough says), which costs less to fill than it loses
// (bench/README.md, "The threshold").
constexpr size_t SHORT_DATA = 1024;
constexpr int SHORT_LITLEN_BITS = 8;
static_assert(SHORT_LITLEN_BITS <= LITLEN_BITS, "the fast loop's budget holds for short data");

struct code_tables {
  uint32_t litlen[LITLEN_ENOUGH];
  uint32_t dist[DIST_ENOUGH];
  int litlen_bits;  // of its first look-up
};

// What each symbol means, before its code's length is known; a length's or distance's extra
// bits counted in the low byte.
constexpr uint32_t litlen_meaning(int symbol) {
  if (symbol < END_OF_BLOCK) return LITERAL | static_cast<uint32_t>(symbol) << VALUE_AT;
  if (symbol == END_OF_BLOCK) return END;
  if (symbol >= MAX_LITLEN) return NEVER;  // 286 and 287, which only a fixed block can send
  return static_cast<uint32_t>(LENGTH_BASE[symbol - FIRST_LENGTH]) << VALUE_AT |
         LENGTH_EXTRA[symbol - FIRST_LENGTH];
}

constexpr uint32_t dist_meaning(int symbol) {
  if (symbol >= MAX_DIST) return NEVER;  // 30 and 31, likewise
  return static_cast<uint32_t>(DIST_BASE[symbol]) << VALUE_AT | DIST_EXTRA[symbol];
}

// Each symbol's meaning, looked up rather than worked out for every code of every table.
struct symbol_meanings {
  uint32_t litlen[FIXED_LITLEN];
  uint32_t dist[FIXED_DIST];
  constexpr symbol_meanings() : litlen{}, dist{} {
    for (int s = 0; s < FIXED_LITLEN; s++) litlen[s] = litlen_meaning(s);
    for (int s = 0; s < FIXED_DIST; s++) dist[s] = dist_meaning(s);
  }
};
constexpr symbol_meanings MEANINGS;

// The codes of each length among `n` code lengths of at most `max_bits`, into count[0] to
// count[max_bits]. Four counts in turn: most lengths repeat the one before, and one count would
// wait on its own last increment at every symbol (bench/README.md, "What each technique gained").
constexpr void count_lengths(const uint8_t* lengths, int n, int max_bits, uint16_t* count) {
  uint16_t partial[4][MAX_BITS + 1] = {};
  int s = 0;
  for (; s + 4 <= n; s += 4) {
    partial[0][lengths[s]]++;
    partial[1][lengths[s + 1]]++;
    partial[2][lengths[s + 2]]++;
    partial[3][lengths[s + 3]]++;
  }
  for (; s < n; s++) partial[0][lengths[s]]++;
  for (int len = 0; len <= max_bits; len++)
    count[len] = static_cast<uint16_t>(partial[0][len] + partial[1][len] + partial[2][len] +
                                       partial[3][len]);
}

// Whether the codes counted make a complete code, none over-subscribed and none missing. zlib
// also takes an empty code and a lone code of one bit, and the decoder leaves both to it.
constexpr bool complete(const uint16_t* count, int max_bits) {
  int left = 1;
  for (int len = 1; len <= max_bits; len++) {
    left = (left << 1) - count[len];
    if (left < 0) return false;
  }
  return left == 0;
}

// The code after a reversed `length`-bit code, reversed: one added at the top bit, carried down.
constexpr unsigned reversed_next(unsigned reversed_code, int length) {
  unsigned bit = 1u << (length - 1);
  while ((reversed_code & bit) != 0) {
    reversed_code &= ~bit;
    bit >>= 1;
  }
  return reversed_code | bit;
}

// The low `length` bits of `code` in reverse order, by swapping halves, then quarters and so on,
// of its low 16 bits: every table build reverses each of its codes.
constexpr unsigned reversed(unsigned code, int length) {
  code = (code & 0x5555) << 1 | (code >> 1 & 0x5555);
  code = (code & 0x3333) << 2 | (code >> 2 & 0x3333);
  code = (code & 0x0f0f) << 4 | (code >> 4 & 0x0f0f);
  code = (code & 0x00ff) << 8 | (code >> 8 & 0x00ff);
  return code >> (16 - length);
}

// Table entries copied: by the library at run time, by a loop where the compiler builds the
// fixed tables.
constexpr void copy_entries(uint32_t* to, const uint32_t* from, unsigned n) {
#if defined(__GNUC__) || defined(__clang__) || (defined(_MSC_VER) && _MSC_VER >= 1928)
  if (!__builtin_is_constant_evaluated()) {
    std::memcpy(to, from, n * sizeof *to);
    return;
  }
#endif
  for (unsigned i = 0; i < n; i++) to[i] = from[i];
}

// Fills `table` for the complete code of n symbols' lengths (counted in `count`): the first
// 2^root entries, then the subtables of the longer codes. Codes arrive from their most
// significant bit, so each is looked up reversed. A subtable is as small as the codes that share
// its first bits allow, as zlib sizes them, which keeps the tables within the ENOUGH sizes.
constexpr void build_table(uint32_t* table, int root, const uint8_t* lengths, int n,
                           const uint16_t* count, const uint32_t* meaning) {
  uint16_t offset[MAX_BITS + 2] = {};
  uint16_t sorted[FIXED_LITLEN] = {};
  uint16_t left[MAX_BITS + 1] = {};  // codes of each length not yet placed
  for (int len = 1; len <= MAX_BITS; len++) {
    offset[len + 1] = static_cast<uint16_t>(offset[len] + count[len]);
    left[len] = count[len];
  }
  for (int s = 0; s < n; s++)
    if (lengths[s] != 0) sorted[offset[lengths[s]]++] = static_cast<uint16_t>(s);
  int longest = MAX_BITS;
  while (longest > 0 && count[longest] == 0) longest--;
  int shortest = 1;
  while (shortest < root && count[shortest] == 0) shortest++;

  // The first look-up's entries are written once each, for the shortest codes first: each
  // length's slots are those of the one before it twice over, copied, and then its own codes.
  // The slots longer codes take start empty.
  const unsigned first = 1u << root;
  for (unsigned i = 0; i < (1u << shortest); i++) table[i] = 0;
  unsigned next_free = first;
  unsigned prefix = first;  // the first bits of the subtable being filled; none yet
  unsigned sub_start = 0;
  int sub_bits = 0;
  unsigned index = 0;  // the next code, reversed: a code one longer keeps its reversed value
  int placed = 0;      // symbols placed, in the order of `sorted`
  for (int len = 1; len <= MAX_BITS; len++) {
    for (int k = 0; k < count[len]; k++, index = reversed_next(index, len)) {
      // A longer code's entry counts only the bits after the first look-up's.
      auto own = static_cast<uint32_t>(len <= root ? len : len - root);
      uint32_t entry = meaning[sorted[placed++]] + own + (own << CODE_AT);
      if (len <= root) {
        table[index] = entry;
      } else {
        if ((index & (first - 1)) != prefix) {
          prefix = index & (first - 1);
          sub_bits = len - root;
          int room = 1 << sub_bits;
          while (sub_bits + root < longest) {
            room -= left[sub_bits + root];
            if (room <= 0) break;
            sub_bits++;
            room <<= 1;
          }
          sub_start = next_free;
          next_free += 1u << sub_bits;
          table[prefix] = SUB | sub_start << VALUE_AT | static_cast<uint32_t>(sub_bits) << CODE_AT |
                          static_cast<uint32_t>(root);
        }
        for (unsigned i = index >> root; i < (1u << sub_bits); i += 1u << (len - root))
          table[sub_start + i] = entry;
      }
      left[len]--;
    }
    if (len >= shortest && len < root) copy_entries(table + (1u << len), table, 1u << len);
  }
}

// The fixed codes of BTYPE 01, made by the compiler: the module runs no code of its own when it
// is loaded. Their symbols that never occur are marked so: zlib refuses them.
struct fixed_tables {
  code_tables tables;
  constexpr fixed_tables() : tables{} {
    tables.litlen_bits = LITLEN_BITS;
    uint8_t lengths[FIXED_LITLEN] = {};
    uint16_t count[MAX_BITS + 1] = {};
    for (int s = 0; s < FIXED_LITLEN; s++) lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
    count_lengths(lengths, FIXED_LITLEN, MAX_BITS, count);
    build_table(tables.litlen, LITLEN_BITS, lengths, FIXED_LITLEN, count, MEANINGS.litlen);
    for (int s = 0; s < FIXED_DIST; s++) lengths[s] = 5;
    count_lengths(lengths, FIXED_DIST, MAX_BITS, count);
    build_table(tables.dist, DIST_BITS, lengths, FIXED_DIST, count, MEANINGS.dist);
  }
};

// Bits from the least significant end. Eight bytes are loaded at a time while that many remain;
// past the input it reads zeros and counts them, so that a block read into them is refused.
struct bit_input {
  const unsigned char* start;
  const unsigned char* next;
  const unsigned char* end;
  uint64_t bits;
  unsigned count;  // bits held, at most SHIFT_MASK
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

// The bits a refill leaves held at least: whole bytes up to a byte short of the word.
constexpr unsigned REFILLED = 56;

// At least REFILLED bits held, from eight bytes at `next`, which must be there. The bits above
// `count` are zeros, or the same bits again from the last load, so no byte needs a branch of its
// own. Only the low six bits of `count` are read, so the fast loop may subtract whole entries
// from it.
inline void refill_word(uint64_t* bits, unsigned* count, const unsigned char** next) {
  // Setting the whole bytes of a count below the word's bits makes seven of them, REFILLED.
  static_assert(REFILLED == (SHIFT_MASK & ~7u), "a count's whole bytes, all seven held");
  *bits |= little_endian64(*next) << (*count & SHIFT_MASK);
  *next += 7 - ((*count >> 3) & 7);
  *count |= REFILLED;
}

inline void refill(bit_input* r) {
  if (r->end - r->next >= 8) {
    refill_word(&r->bits, &r->count, &r->next);
    return;
  }
  while (r->count < REFILLED) {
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

inline unsigned take(bit_input* r, unsigned n) {
  auto value = static_cast<unsigned>(r->bits & ((uint64_t{1} << n) - 1));
  r->bits >>= n;
  r->count -= n;
  return value;
}

// Bits taken from the zeros past the input: the data ran out.
inline bool overran(const bit_input& r) { return r.count < 8 * r.padded; }

// Bytes of the input wholly or partly taken so far.
size_t bytes_read(const bit_input& r, const unsigned char* data) {
  return static_cast<size_t>(r.next - data) + r.padded - r.count / 8;
}

// A length's or distance's extra bits, after its code. Their entries have no flags in bits 12
// and 13 and take under 64 bits, so masking each shift to six bits changes nothing.
inline uint32_t extra_bits(uint64_t bits, uint32_t entry) {
  uint64_t taken = bits & ((uint64_t{1} << (entry & CONSUMED)) - 1);
  return static_cast<uint32_t>(taken >> ((entry >> CODE_AT) & SHIFT_MASK));
}

// The entry of the code at the bottom of `bits`, subtable and all, as if the first look-up had
// found it: the bits it takes counted from the code's first.
inline uint32_t look_up(const uint32_t* table, int root, uint64_t bits) {
  uint32_t entry = table[bits & ((1u << root) - 1)];
  if ((entry & SUB) == 0) return entry;
  unsigned sub_bits = (entry >> CODE_AT) & 0xf;
  entry = table[(entry >> VALUE_AT) + ((bits >> root) & ((1u << sub_bits) - 1))];
  return entry + static_cast<uint32_t>(root) + (static_cast<uint32_t>(root) << CODE_AT);
}

// A subtable's entry, by the bits after its first look-up's.
inline uint32_t look_up_sub(const uint32_t* table, uint32_t pointer, uint64_t bits) {
  return table[(pointer >> VALUE_AT) + (bits & ((1u << ((pointer >> CODE_AT) & 0xf)) - 1))];
}

// Makes room in the block for `more` bytes after `at`, and the zero after the output; how much
// more a block out of room is grown by is the block's rule (codec/output_block.h).
deflate_verdict make_room(const bit_input& r, output_block* block, size_t at, size_t more) {
  if (!output_fits(at, more)) return deflate_verdict::too_large;
  if (at + more + 1 <= block->capacity) return deflate_verdict::decoded;
  size_t read = static_cast<size_t>(r.next - r.start);
  size_t left = static_cast<size_t>(r.end - r.next);
  if (!output_make_room(block, at, more, read, left)) return deflate_verdict::no_memory;
  return deflate_verdict::decoded;
}

inline void copy_word(unsigned char* to, const unsigned char* from) {
  uint64_t word;
  std::memcpy(&word, from, sizeof word);
  std::memcpy(to, &word, sizeof word);
}

// What copy_match may write past a match's end: the four words it writes whatever the length
// (29 bytes past a match of 3), and under 16 past a longer one.
constexpr size_t COPY_OVERRUN = 32;

// The fast loop's match copy, a word at a time; it may write up to COPY_OVERRUN bytes past the
// match, which the fast loop's room allows and later output overwrites. Four words go
// unconditionally: most matches are that short, and a branch on their length would be mispredicted
// often.
inline void copy_match(unsigned char* out, size_t distance, unsigned length) {
  unsigned char* const end = out + length;
  const unsigned char* from = out - distance;
  if (distance >= 8) {
    copy_word(out, from);
    copy_word(out + 8, from + 8);
    copy_word(out + 16, from + 16);
    copy_word(out + 24, from + 24);
    for (out += 32, from += 32; out < end; out += 16, from += 16) {
      copy_word(out, from);
      copy_word(out + 8, from + 8);
    }
  } else if (distance == 1) {
    if (length > 32) {
      std::memset(out, from[0], length);  // the library's widest stores pay for the call
      return;
    }
    uint64_t fill = from[0] * uint64_t{0x0101010101010101};
    std::memcpy(out, &fill, 8);
    std::memcpy(out + 8, &fill, 8);
    std::memcpy(out + 16, &fill, 8);
    std::memcpy(out + 24, &fill, 8);
  } else {
    // Each word written holds `distance` right bytes, from before it; the rest the next word
    // overwrites.
    copy_word(out, from);
    copy_word(out + distance, from + distance);
    for (out += 2 * distance, from += 2 * distance; out < end; out += distance, from += distance)
      copy_word(out, from);
  }
}

// The most output one round makes: three literals, or two and a longest match. A watched decode
// goes round only while that leaves the next stop unmade, so every stop is met on the slow road.
constexpr size_t FAST_ROUND_OUTPUT = 2 + MAX_MATCH;
// Input and output the fast loop needs in hand to go round once without a check: two word
// loads, and a round's output with its copy's overrun. The round's output then ends
// COPY_OVERRUN bytes or more before the block's, which leaves room for the zero.
constexpr ptrdiff_t FAST_INPUT = 16;
constexpr size_t FAST_OUTPUT = FAST_ROUND_OUTPUT + COPY_OVERRUN;
static_assert(DEFLATE_FAST_ROOM >= FAST_OUTPUT, "a foretold block lets the fast loop end");

// Every stop the output has now passed, each told `taken`: the input up to the end of the
// symbol that made the stop's byte. False when the watcher could not go on.
inline bool pass_stops_before(pass_stops* stops, size_t at, size_t taken) {
  while (stops->stop < at)
    if (!stops->reached(stops, taken)) return false;
  return true;
}

// One symbol with every bound checked, for the input's last bytes and where the block must grow:
// the fast loop's rules, one at a time.
template <bool watched>
deflate_verdict decode_symbol(bit_input* r, const code_tables& t, output_block* block, size_t* at,
                              bool* ended, pass_stops* stops) {
  refill(r);
  uint32_t entry = look_up(t.litlen, t.litlen_bits, r->bits);
  uint32_t length = (entry >> VALUE_AT) + extra_bits(r->bits, entry);
  // Taken before any rule is judged, so that none judges zeros read past the end: 286's code
  // ends in one.
  take(r, entry & CONSUMED);
  if (overran(*r)) return deflate_verdict::input_ended;
  if ((entry & NEVER) != 0) return deflate_verdict::never_sent;
  if ((entry & END) != 0) {
    *ended = true;
    return deflate_verdict::decoded;
  }
  if ((entry & LITERAL) != 0) {
    deflate_verdict room = make_room(*r, block, *at, 1);
    if (room != deflate_verdict::decoded) return room;
    block->bytes[(*at)++] = static_cast<unsigned char>(entry >> VALUE_AT);
    if constexpr (watched) {
      if (!pass_stops_before(stops, *at, bytes_read(*r, r->start)))
        return deflate_verdict::no_memory;
    }
    return deflate_verdict::decoded;
  }
  refill(r);
  uint32_t dist = look_up(t.dist, DIST_BITS, r->bits);
  size_t distance = (dist >> VALUE_AT) + extra_bits(r->bits, dist);
  take(r, dist & CONSUMED);
  if (overran(*r)) return deflate_verdict::input_ended;
  if ((dist & NEVER) != 0) return deflate_verdict::never_sent;
  if (distance > *at) return deflate_verdict::too_far_back;
  deflate_verdict room = make_room(*r, block, *at, length);
  if (room != deflate_verdict::decoded) return room;
  unsigned char* out = block->bytes + *at;
  const unsigned char* from = out - distance;
  *at += length;
  if constexpr (watched) {
    if (!pass_stops_before(stops, *at, bytes_read(*r, r->start))) return deflate_verdict::no_memory;
  }
  if (distance == 1) {
    std::memset(out, *from, length);
    return deflate_verdict::decoded;
  }
  // What lies between `from` and `out` repeats with the distance's period, so it can be copied
  // whole, and twice as much each time: a copy byte by byte would wait on each byte it wrote.
  while (length > 0) {
    auto span = static_cast<size_t>(out - from);
    uint32_t n = span < length ? static_cast<uint32_t>(span) : length;
    std::memcpy(out, from, n);
    out += n;
    length -= n;
  }
  return deflate_verdict::decoded;
}

// Rounds of the fast loop from *at while the output stays at `last` or below and FAST_INPUT
// bytes of input remain; checked ones end once a stop's byte is made too (see decode_symbols).
template <bool checked>
deflate_verdict fast_rounds(bit_input* r, const code_tables& t, output_block* block, size_t* at,
                            size_t last, pass_stops* stops, bool* ended) {
  const uint64_t litlen_mask = (uint64_t{1} << t.litlen_bits) - 1;
  constexpr uint64_t dist_mask = (1u << DIST_BITS) - 1;
  unsigned char* const begin = block->bytes;
  unsigned char* out = begin + *at;
  unsigned char* const out_last = begin + last;
  const unsigned char* next = r->next;
  const unsigned char* const in_last = r->end - FAST_INPUT;
  uint64_t bits = r->bits;
  unsigned count = r->count;
  deflate_verdict verdict = deflate_verdict::decoded;
  // Checked rounds, near a stop: after each symbol written, whether its output made the stop's
  // byte; if so the stops passed are told the input taken, every byte that holds a bit of the
  // symbol, and the rounds end. A stop past the block is one no output here can make.
  unsigned char* const stop_at =
      checked ? begin + (stops->stop < block->capacity ? stops->stop : block->capacity) : nullptr;
  auto passed_stop = [&]() {
    if (out <= stop_at) return false;
    size_t taken = static_cast<size_t>(next - r->start) - ((count & SHIFT_MASK) >> 3);
    if (!pass_stops_before(stops, static_cast<size_t>(out - begin), taken))
      verdict = deflate_verdict::no_memory;
    return true;
  };
  // At the top of each round REFILLED bits are held and `entry` is their first code's.
  // Each entry's bits are taken as soon as it is looked up, so that the next look-up waits
  // on nothing else; `saved` keeps the bits an entry's extra bits are read from.
  refill_word(&bits, &count, &next);
  uint32_t entry = t.litlen[bits & litlen_mask];
  while (out <= out_last && next <= in_last) {
    uint64_t saved = bits;
    bits >>= entry & CONSUMED;
    count -= entry;
    if ((entry & LITERAL) != 0) {
      // What is held before the next refill: three literals of the first look-up and the
      // next one's, or two and a length of the first look-up or a subtable's first bits.
      static_assert(3 * LITLEN_BITS + LITLEN_BITS <= REFILLED, "three literals");
      static_assert(2 * LITLEN_BITS + LITLEN_BITS + MAX_LENGTH_EXTRA <= REFILLED,
                    "two literals and a length");
      *out++ = static_cast<unsigned char>(entry >> VALUE_AT);
      if constexpr (checked) {
        if (passed_stop()) break;
      }
      entry = t.litlen[bits & litlen_mask];
      saved = bits;
      bits >>= entry & CONSUMED;
      count -= entry;
      if ((entry & LITERAL) != 0) {
        *out++ = static_cast<unsigned char>(entry >> VALUE_AT);
        if constexpr (checked) {
          if (passed_stop()) break;
        }
        entry = t.litlen[bits & litlen_mask];
        saved = bits;
        bits >>= entry & CONSUMED;
        count -= entry;
        if ((entry & LITERAL) != 0) {
          *out++ = static_cast<unsigned char>(entry >> VALUE_AT);
          if constexpr (checked) {
            if (passed_stop()) break;
          }
          entry = t.litlen[bits & litlen_mask];
          refill_word(&bits, &count, &next);
          continue;
        }
      }
      refill_word(&bits, &count, &next);  // the bits below `count` stay as they were
    }
    if ((entry & EXCEPTIONAL) != 0) {
      if ((entry & SUB) != 0) {
        entry = look_up_sub(t.litlen, entry, bits);
        saved = bits;
        bits >>= entry & CONSUMED;
        count -= entry;
        if ((entry & LITERAL) != 0) {
          *out++ = static_cast<unsigned char>(entry >> VALUE_AT);
          if constexpr (checked) {
            if (passed_stop()) break;
          }
          entry = t.litlen[bits & litlen_mask];
          refill_word(&bits, &count, &next);
          continue;
        }
      }
      if ((entry & NEVER) != 0) {
        verdict = deflate_verdict::never_sent;
        break;
      }
      if ((entry & END) != 0) {
        *ended = true;
        break;
      }
    }
    // A length and its distance from one refill, each with its subtable's bits.
    static_assert(MAX_BITS + MAX_LENGTH_EXTRA + MAX_BITS + MAX_DIST_EXTRA <= REFILLED,
                  "a length, then its distance");
    uint32_t length = (entry >> VALUE_AT) + extra_bits(saved, entry);
    uint32_t dist = t.dist[bits & dist_mask];
    saved = bits;
    bits >>= dist & CONSUMED;
    count -= dist;
    if ((dist & (SUB | NEVER)) != 0) {
      if ((dist & NEVER) != 0) {
        verdict = deflate_verdict::never_sent;
        break;
      }
      dist = look_up_sub(t.dist, dist, bits);
      saved = bits;
      bits >>= dist & CONSUMED;
      count -= dist;
    }
    size_t distance = (dist >> VALUE_AT) + extra_bits(saved, dist);
    if (distance > static_cast<size_t>(out - begin)) {
      verdict = deflate_verdict::too_far_back;
      break;
    }
    // The next code looked up before the copy, which does not wait for it.
    refill_word(&bits, &count, &next);
    entry = t.litlen[bits & litlen_mask];
    copy_match(out, distance, length);
    out += length;
    if constexpr (checked) {
      if (passed_stop()) break;
    }
  }
  r->bits = bits;
  r->count = count & SHIFT_MASK;
  r->next = next;
  *at = static_cast<size_t>(out - begin);
  return verdict;
}

// The symbols of one block, up to its end code: rounds of the fast loop while the input and the
// block hold one, one symbol by decode_symbol where they do not.
//
// It may assume on entry:
//   - `r` holds at most SHIFT_MASK bits, and above `count` zeros or the input's very next bits
//     (refill and take leave it so); the input may end anywhere, even inside the block;
//   - `t` holds complete codes: every look-up finds an entry that takes a bit at least;
//   - *at <= block->capacity, the bytes below it the output so far; the block may be empty;
//   - watched: every stop below *at has been told, so stops->stop >= *at.
// A round checks neither input nor room: it starts only with FAST_INPUT bytes of input after
// `next` and FAST_OUTPUT bytes of room after the output. Watched, a round goes unchecked only
// FAST_ROUND_OUTPUT bytes or more before the next stop; nearer, its rounds are checked ones,
// which look after each symbol whether it made the stop's byte.
//
// When it returns:
//   - decoded: the end code is taken and `r` holds the bits after it, at most SHIFT_MASK;
//   - any other verdict: the rule that refused the symbol, which wrote nothing (but a watcher's
//     no_memory, after its symbol);
//   - *at is the end of the output, every byte below it decoded; bytes above it up to
//     COPY_OVERRUN past a match may have been written, and mean nothing;
//   - *at < block->capacity, room for the zero, if it was so on entry or a byte was written:
//     the slow road grows the block with a byte for the zero, and a round ends COPY_OVERRUN
//     bytes or more before its end;
//   - watched: every stop below *at has been told the input up to the end of the symbol that
//     made its byte, anywhere in a literal or a match, in a checked round or on the slow road.
template <bool watched>
deflate_verdict decode_symbols(bit_input* r, const code_tables& t, output_block* block, size_t* at,
                               pass_stops* stops) {
  for (;;) {
    if (r->end - r->next >= FAST_INPUT && block->capacity - *at >= FAST_OUTPUT) {
      size_t last = block->capacity - FAST_OUTPUT;  // where the last round may start
      bool ended = false;
      if constexpr (watched) {
        const size_t stop = stops->stop;
        if (stop - *at >= FAST_ROUND_OUTPUT) {
          // Far from the next stop: rounds unchecked, up to where one might make its byte.
          bool near = stop - FAST_ROUND_OUTPUT < last;
          if (near) last = stop - FAST_ROUND_OUTPUT;
          deflate_verdict verdict = fast_rounds<false>(r, t, block, at, last, stops, &ended);
          if (verdict != deflate_verdict::decoded || ended) return verdict;
          if (near && *at > last) continue;  // on to the checked rounds
        } else {
          // Near it: every symbol checked, until the stop is passed.
          deflate_verdict verdict = fast_rounds<true>(r, t, block, at, last, stops, &ended);
          if (verdict != deflate_verdict::decoded || ended) return verdict;
          if (stops->stop != stop) continue;
        }
      } else {
        deflate_verdict verdict = fast_rounds<false>(r, t, block, at, last, stops, &ended);
        if (verdict != deflate_verdict::decoded || ended) return verdict;
      }
    }
    bool ended = false;
    deflate_verdict verdict = decode_symbol<watched>(r, t, block, at, &ended, stops);
    if (verdict != deflate_verdict::decoded || ended) return verdict;
  }
}

// A stored block: LEN and NLEN at the next byte boundary, then LEN bytes as they are.
template <bool watched>
deflate_verdict copy_stored(bit_input* r, const unsigned char* data, size_t len,
                            output_block* block, size_t* at, pass_stops* stops) {
  take(r, r->count & 7);              // to the byte boundary
  unsigned stored = take(r, 16);      // LEN
  unsigned complement = take(r, 16);  // NLEN
  if (overran(*r)) return deflate_verdict::input_ended;
  if ((complement ^ 0xffff) != stored) return deflate_verdict::stored_length;
  size_t from = bytes_read(*r, data);
  if (len - from < stored) return deflate_verdict::input_ended;
  deflate_verdict room = make_room(*r, block, *at, stored);
  if (room != deflate_verdict::decoded) return room;
  if (stored != 0) std::memcpy(block->bytes + *at, data + from, stored);
  if constexpr (watched) {
    // A stored byte is taken as it is copied: a stop in the block has taken the bytes before it.
    while (stops->stop < *at + stored)
      if (!stops->reached(stops, from + (stops->stop - *at))) return deflate_verdict::no_memory;
  }
  *at += stored;
  *r = bit_input{data, data + from + stored, data + len, 0, 0, 0};
  return deflate_verdict::decoded;
}

// A dynamic header within zlib's rules for it, and narrower: complete codes only, a repeat
// only after a length and never past the count, a code for the end of the block. Its tables
// are built into `t`.
deflate_verdict read_dynamic_header(bit_input* r, code_tables* t, bool short_data) {
  refill(r);
  int nlen = static_cast<int>(take(r, 5)) + 257;  // HLIT
  int ndist = static_cast<int>(take(r, 5)) + 1;   // HDIST
  int ncode = static_cast<int>(take(r, 4)) + 4;   // HCLEN
  // Zeros read past the end make neither count too large: HLIT's and HDIST's are 30 and 31.
  if (nlen > MAX_LITLEN || ndist > MAX_DIST) return deflate_verdict::too_many_codes;
  uint8_t lengths[MAX_LITLEN + MAX_DIST] = {};
  for (int i = 0; i < ncode; i++) {
    if (i % 16 == 0) refill(r);
    lengths[PRECODE_ORDER[i]] = static_cast<uint8_t>(take(r, 3));
  }
  // Zeros read past the end would leave the code incomplete: the input ran out first, as it
  // does for zlib, which needs a group's bits before it judges them.
  if (overran(*r)) return deflate_verdict::input_ended;
  uint16_t count[MAX_BITS + 1];
  count_lengths(lengths, PRECODE_SYMBOLS, PRECODE_BITS, count);
  if (!complete(count, PRECODE_BITS)) return deflate_verdict::code_lengths_code;
  // The code length code, looked up by its next seven bits: symbol << 3 | length. Not by
  // build_table: 19 symbols of seven bits at most need no subtable, and a byte an entry filled
  // here costs a short stream's header less (bench/README.md, "What each technique gained").
  uint8_t precode[1 << PRECODE_BITS];
  unsigned code = 0;
  for (int len = 1; len <= PRECODE_BITS; len++, code <<= 1) {
    for (int s = 0; s < PRECODE_SYMBOLS; s++) {
      if (lengths[s] != len) continue;
      for (unsigned slot = reversed(code, len); slot < (1u << PRECODE_BITS); slot += 1u << len)
        precode[slot] = static_cast<uint8_t>(s << 3 | len);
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
    if (symbol == REPEAT_PREVIOUS) {
      repeat = 3 + static_cast<int>(take(r, 2));
    } else if (symbol == REPEAT_ZERO) {
      repeat = 3 + static_cast<int>(take(r, 3));
    } else {
      repeat = 11 + static_cast<int>(take(r, 7));
    }
    // A repeat is judged with its extra bits in hand, as zlib judges it.
    if (overran(*r)) return deflate_verdict::input_ended;
    uint8_t value = 0;
    if (symbol == REPEAT_PREVIOUS) {
      if (i == 0) return deflate_verdict::repeat_first;
      value = lengths[i - 1];
    }
    if (i + repeat > nlen + ndist) return deflate_verdict::repeat_past_count;
    while (repeat-- > 0) lengths[i++] = value;
  }
  if (overran(*r)) return deflate_verdict::input_ended;
  if (lengths[END_OF_BLOCK] == 0) return deflate_verdict::no_end_of_block;
  uint16_t litlen_count[MAX_BITS + 1];
  uint16_t dist_count[MAX_BITS + 1];
  count_lengths(lengths, nlen, MAX_BITS, litlen_count);
  if (!complete(litlen_count, MAX_BITS)) return deflate_verdict::literal_length_code;
  count_lengths(lengths + nlen, ndist, MAX_BITS, dist_count);
  if (!complete(dist_count, MAX_BITS)) return deflate_verdict::distance_code;
  t->litlen_bits = short_data ? SHORT_LITLEN_BITS : LITLEN_BITS;
  build_table(t->litlen, t->litlen_bits, lengths, nlen, litlen_count, MEANINGS.litlen);
  build_table(t->dist, DIST_BITS, lengths + nlen, ndist, dist_count, MEANINGS.dist);
  return deflate_verdict::decoded;
}

template <bool watched>
deflate_verdict decode_blocks(const unsigned char* data, size_t len, output_block* block,
                              size_t* decoded, size_t* used, pass_stops* stops) {
  static constexpr fixed_tables fixed;
  code_tables dynamic;
  bit_input r{data, data, data + len, 0, 0, 0};
  for (bool last = false; !last;) {
    refill(&r);
    last = take(&r, 1) != 0;                   // BFINAL
    int type = static_cast<int>(take(&r, 2));  // BTYPE
    deflate_verdict verdict = deflate_verdict::block_type;
    if (type == BTYPE_STORED) {
      verdict = copy_stored<watched>(&r, data, len, block, decoded, stops);
    } else if (type == BTYPE_FIXED) {
      verdict = decode_symbols<watched>(&r, fixed.tables, block, decoded, stops);
    } else if (type == BTYPE_DYNAMIC) {
      verdict = read_dynamic_header(&r, &dynamic, len < SHORT_DATA);
      if (verdict == deflate_verdict::decoded)
        verdict = decode_symbols<watched>(&r, dynamic, block, decoded, stops);
    }
    if (verdict != deflate_verdict::decoded) return verdict;
  }
  *used = bytes_read(r, data);
  return deflate_verdict::decoded;
}

}  // namespace

deflate_verdict deflate_decode(const unsigned char* data, size_t len, output_block* block,
                               size_t* decoded, size_t* used) {
  return decode_blocks<false>(data, len, block, decoded, used, nullptr);
}

deflate_verdict deflate_decode_watched(const unsigned char* data, size_t len, output_block* block,
                                       size_t* decoded, size_t* used, pass_stops* stops) {
  return decode_blocks<true>(data, len, block, decoded, used, stops);
}

const char* deflate_verdict_name(deflate_verdict verdict) {
  switch (verdict) {
    case deflate_verdict::decoded: return "decoded";
    case deflate_verdict::input_ended: return "input ended";
    case deflate_verdict::block_type: return "block type";
    case deflate_verdict::stored_length: return "stored length";
    case deflate_verdict::too_many_codes: return "too many codes";
    case deflate_verdict::code_lengths_code: return "code lengths code";
    case deflate_verdict::repeat_first: return "repeat first";
    case deflate_verdict::repeat_past_count: return "repeat past count";
    case deflate_verdict::no_end_of_block: return "no end of block";
    case deflate_verdict::literal_length_code: return "literal/length code";
    case deflate_verdict::distance_code: return "distance code";
    case deflate_verdict::never_sent: return "never sent";
    case deflate_verdict::too_far_back: return "too far back";
    case deflate_verdict::no_memory: return "no memory";
    case deflate_verdict::too_large: return "too large";
  }
  return "?";
}
