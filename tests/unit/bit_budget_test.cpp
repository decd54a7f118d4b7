// The decoder's fast loop loads a word of input at the top of each round and takes up to three
// literals from it before it loads more. After two literals of 11 bits a match needs a load of
// its own: a length of the first look-up and a distance, with their extra bits, take up to 44
// bits (11 + 5 + 15 + 13), more than the 42 left of the 64 loaded.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "deflate_writer.h"

TEST(FastLoop, AMatchOfFortyFourBitsAfterTwoLiteralsOfEleven) {
  // Complete codes. Literal/length: 'x' of 1 bit, the end of the block 2, length 3 (257) 3, 'd'
  // to 'i' 4 to 9, and 'a', 'b', 'c' and 284 (lengths 227 to 257, five extra bits) 11 each.
  std::vector<int> litlen(285, 0);
  litlen['x'] = 1;
  litlen[END_OF_BLOCK] = 2;
  litlen[257] = 3;
  for (int k = 0; k < 6; ++k) litlen['d' + k] = 4 + k;
  for (int symbol : {int{'a'}, int{'b'}, int{'c'}, 284}) litlen[symbol] = 11;
  // Distance: symbol k of k + 1 bits up to 13, then 28 and 29 (24577 on, 13 extra bits) of 15.
  std::vector<int> distance(30, 0);
  for (int k = 0; k < 14; ++k) distance[k] = k + 1;
  distance[28] = distance[29] = 15;
  const huffman_code lit = canonical(litlen);
  const huffman_code dist = canonical(distance);

  // A stored block for the match to reach back into, then the dynamic block in the same bits.
  bit_writer w;
  stored_block(&w, false, varied(33000));
  dynamic_codes(&w, true, litlen, distance);
  literals(&w, lit, "xxxx");
  send_match(&w, lit, dist, 3, 1);  // the fast loop starts a round after a match
  literals(&w, lit, "ab");
  // 11 + 5 bits, then 15 + 13: distance 32000 sends 7423, whose top extra bits, the last sent,
  // are ones, so reading zeros in their place is a different distance.
  send_match(&w, lit, dist, 250, 32000);
  literals(&w, lit, std::string(400, 'x'));  // input enough after it for the fast loop
  send(&w, lit, END_OF_BLOCK);

  const zlib_verdict zlib = zlib_inflate(w.bytes, -15);
  ASSERT_EQ(zlib.status, Z_OK) << zlib.message;
  const decoder_verdict ours = decoder_raw(w.bytes);
  EXPECT_EQ(ours.verdict, deflate_verdict::decoded);
  EXPECT_TRUE(ours.bytes == zlib.bytes);
  EXPECT_EQ(ours.used, w.bytes.size());
}
