/*
 * Compresses a whole string with zlib in a single deflate call; both public functions pass their
 * arguments, reordered, to one shared helper. A zlib call that fails shows up as a failed
 * expectation in the running test, and the helper still carries on and returns.
 */
#include "deflated.h"

#include <gtest/gtest.h>

namespace {

std::string deflated_by(const std::string& plain, int window_bits, int level, int strategy,
                        int mem_level, const std::string& dictionary) {
  z_stream s{};
  EXPECT_EQ(deflateInit2(&s, level, Z_DEFLATED, window_bits, mem_level, strategy), Z_OK);
  if (!dictionary.empty()) {
    EXPECT_EQ(deflateSetDictionary(&s, reinterpret_cast<const Bytef*>(dictionary.data()),
                                   dictionary.size()),
              Z_OK);
  }
  // Sized after the parameters and dictionary are set, since the bound depends on them; with this
  // much room one Z_FINISH call can reach Z_STREAM_END.
  std::string out(deflateBound(&s, plain.size()), '\0');
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
  s.avail_in = plain.size();
  s.next_out = reinterpret_cast<Bytef*>(&out[0]);
  s.avail_out = out.size();
  EXPECT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

}  // namespace

std::string deflated(const std::string& plain, int window_bits, int level,
                     const std::string& dictionary) {
  return deflated_by(plain, window_bits, level, Z_DEFAULT_STRATEGY, 8, dictionary);
}

std::string deflated_with(const std::string& plain, int level, int strategy, int window_bits,
                          int mem_level) {
  return deflated_by(plain, window_bits, level, strategy, mem_level, "");
}
