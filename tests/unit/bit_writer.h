// DEFLATE data written bit by bit, for streams no compressor makes: the fields and Huffman codes
// of RFC 1951, its kinds of block, and a zlib stream around raw data.
#ifndef QVRAVELIN_BIT_WRITER_H
#define QVRAVELIN_BIT_WRITER_H

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Fields from the least significant bit, as DEFLATE packs them.
struct bit_writer {
  std::string bytes;
  int used = 8;  // bits of the last byte taken
  void put(unsigned value, int count) {
    for (int i = 0; i < count; ++i) {
      if (used == 8) {
        bytes += '\0';
        used = 0;
      }
      bytes.back() = static_cast<char>(bytes.back() | ((value >> i) & 1) << used++);
    }
  }
  // A Huffman codeword, which goes from its most significant bit.
  void code(unsigned value, int length) {
    for (int i = length - 1; i >= 0; --i) put(value >> i, 1);
  }
  void align() { used = 8; }
};

// RFC 1951's canonical code for lengths by symbol (0: the symbol has no codeword).
struct huffman_code {
  std::vector<int> lengths;
  std::vector<unsigned> codes;
};

inline huffman_code canonical(const std::vector<int>& lengths) {
  huffman_code c{lengths, std::vector<unsigned>(lengths.size(), 0)};
  unsigned next = 0;
  for (int len = 1; len <= 15; ++len) {
    for (size_t s = 0; s < lengths.size(); ++s)
      if (lengths[s] == len) c.codes[s] = next++;
    next <<= 1;
  }
  return c;
}

inline void send(bit_writer* w, const huffman_code& c, int symbol) {
  w->code(c.codes[symbol], c.lengths[symbol]);
}

// Block headers: BFINAL, then BTYPE.
constexpr unsigned BTYPE_STORED = 0;
constexpr unsigned BTYPE_FIXED = 1;
constexpr unsigned BTYPE_DYNAMIC = 2;
constexpr int END_OF_BLOCK = 256;

inline void block_header(bit_writer* w, bool last, unsigned type) {
  w->put(last ? 1 : 0, 1);
  w->put(type, 2);
}

inline void stored_block(bit_writer* w, bool last, const std::string& bytes) {
  block_header(w, last, BTYPE_STORED);
  w->align();
  auto len = static_cast<unsigned>(bytes.size());
  w->put(len, 16);           // LEN
  w->put(len ^ 0xffff, 16);  // NLEN
  w->bytes += bytes;
}

// The fixed code of RFC 1951 3.2.6.
inline huffman_code fixed_litlen() {
  std::vector<int> lengths(288);
  for (int s = 0; s < 288; ++s) lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
  return canonical(lengths);
}
inline huffman_code fixed_distance() { return canonical(std::vector<int>(32, 5)); }

// A match: its length and distance codes with their extra bits.
inline void send_match(bit_writer* w, const huffman_code& litlen, const huffman_code& distance,
                       int length, int dist) {
  static const int length_base[] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                    31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
  static const int length_extra[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                     2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
  static const int dist_base[] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                  33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                  1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
  int l = 28;
  while (length_base[l] > length) --l;
  send(w, litlen, 257 + l);
  w->put(static_cast<unsigned>(length - length_base[l]), length_extra[l]);
  int d = 29;
  while (dist_base[d] > dist) --d;
  send(w, distance, d);
  w->put(static_cast<unsigned>(dist - dist_base[d]), d < 4 ? 0 : d / 2 - 1);
}

// One code length as a dynamic header sends it: a symbol of the code length code (0-15 a
// length, 16 repeat the previous, 17 and 18 runs of zeros) and its extra bits.
struct length_op {
  int symbol;
  unsigned extra;
};

inline std::vector<length_op> as_lengths(const std::vector<int>& lengths) {
  std::vector<length_op> ops;
  for (int len : lengths) ops.push_back({len, 0});
  return ops;
}

// A complete code length code for every symbol: 0-12 of four bits, 13-18 of five.
inline std::vector<int> every_length_code() {
  std::vector<int> lengths(19, 4);
  for (int s = 13; s < 19; ++s) lengths[s] = 5;
  return lengths;
}

// A dynamic block's header: nlen literal/length and ndist distance codes (HLIT + 257, HDIST + 1),
// the code length code's lengths by symbol, then the ops in it.
inline void dynamic_header(bit_writer* w, bool last, int nlen, int ndist,
                           const std::vector<int>& length_code, const std::vector<length_op>& ops) {
  static const int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  static const int extra_bits[19] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 3, 7};
  int ncode = 19;
  while (ncode > 4 && length_code[order[ncode - 1]] == 0) --ncode;
  block_header(w, last, BTYPE_DYNAMIC);
  w->put(static_cast<unsigned>(nlen - 257), 5);  // HLIT
  w->put(static_cast<unsigned>(ndist - 1), 5);   // HDIST
  w->put(static_cast<unsigned>(ncode - 4), 4);   // HCLEN
  for (int i = 0; i < ncode; ++i) w->put(static_cast<unsigned>(length_code[order[i]]), 3);
  huffman_code code = canonical(length_code);
  for (const length_op& op : ops) {
    send(w, code, op.symbol);
    w->put(op.extra, extra_bits[op.symbol]);
  }
}

// A complete literal/length code of 286 symbols: the literals of nine bits, end of block and
// length 3 of five, the other lengths of six.
inline std::vector<int> every_litlen() {
  std::vector<int> lengths(286, 6);
  for (int s = 0; s < 256; ++s) lengths[s] = 9;
  lengths[256] = lengths[257] = 5;
  return lengths;
}

// Lengths followed by zeros up to n of them.
inline std::vector<int> padded(std::vector<int> lengths, size_t n) {
  lengths.resize(n, 0);
  return lengths;
}

// A dynamic header sending litlen's lengths then distance's, one length at a time.
inline void dynamic_codes(bit_writer* w, bool last, const std::vector<int>& litlen,
                          const std::vector<int>& distance) {
  std::vector<int> all = litlen;
  all.insert(all.end(), distance.begin(), distance.end());
  dynamic_header(w, last, static_cast<int>(litlen.size()), static_cast<int>(distance.size()),
                 every_length_code(), as_lengths(all));
}

// Bytes that neither repeat soon nor compress.
inline std::string varied(size_t n, unsigned seed = 7) {
  std::string bytes;
  for (size_t i = 0; i < n; ++i) bytes += static_cast<char>((i * seed + i / 251) % 251);
  return bytes;
}

inline void literals(bit_writer* w, const huffman_code& litlen, const std::string& bytes) {
  for (unsigned char c : bytes) send(w, litlen, c);
}

inline uint32_t adler_of(const std::string& bytes) {
  return static_cast<uint32_t>(adler32(adler32(0, nullptr, 0),
                                       reinterpret_cast<const Bytef*>(bytes.data()),
                                       static_cast<uInt>(bytes.size())));
}

// raw in a zlib stream of a 32 KiB window and no dictionary (78 9C), with the Adler-32 of
// `decoded` after it.
inline std::string zlib_wrapped(const std::string& raw, const std::string& decoded) {
  uint32_t adler = adler_of(decoded);
  std::string stream = std::string("\x78\x9c", 2) + raw;
  for (int shift = 24; shift >= 0; shift -= 8) stream += static_cast<char>(adler >> shift);
  return stream;
}

// A fixed block of `before` as literals, then the symbols the caller writes, then `after`.
template <typename Symbols>
std::string fixed_block(bool last, const std::string& before, Symbols symbols,
                        const std::string& after = "") {
  bit_writer w;
  block_header(&w, last, BTYPE_FIXED);
  huffman_code litlen = fixed_litlen();
  literals(&w, litlen, before);
  symbols(&w, litlen, fixed_distance());
  literals(&w, litlen, after);
  send(&w, litlen, END_OF_BLOCK);
  return w.bytes;
}

// A zlib stream of 2,323 x's, too short for more than the whole-buffer path's first 1 KiB: a
// literal, then nine matches of 258 at distance 1 in a fixed block. The last match is read with
// the input all read, where the decoder foretells an eighth more than the 2,065 bytes so far:
// to the byte where the match ends.
constexpr size_t FORETOLD_SIZE = 2323;
inline std::string foretold_to_the_byte() {
  const std::string raw = fixed_block(
      true, "x", [](bit_writer* w, const huffman_code& litlen, const huffman_code& dist) {
        for (int i = 0; i < 9; ++i) send_match(w, litlen, dist, 258, 1);
      });
  return zlib_wrapped(raw, std::string(FORETOLD_SIZE, 'x'));
}

#endif
