/*
 * Runs a table of compress and inflate calls in order, each once on its own and once with a single
 * codec_streams that lives through the whole table. Each row inherits whatever state the rows
 * before it left in those streams, so the order of the rows is part of the test.
 */
#include <gtest/gtest.h>

#include <string>

#include "codec/codec.h"
#include "codec/compress_buffer.h"
#include "codec/gz_inflate_buffer.h"
#include "codec/inflate_buffer.h"
#include "drive_step.h"
#include "heap_watch.h"

// One codec_streams lent to call after call, whatever the last one did with it (a corrupt or
// cut input, a dictionary it asked for, a failed resize, the other decoder's window bits),
// must give exactly what fresh streams give: status, bytes and trace.
TEST(KeptStreams, EveryCallGivesWhatFreshStreamsGive) {
  std::string text;
  for (int i = 0; text.size() < 200000; i++) text += "record " + std::to_string(i) + ";";
  const std::string z = deflated(text);
  // Window bits 31 are 15 plus 16, zlib's request for a gzip wrapper around a 32 KiB window.
  const std::string gz = deflated(text, 31);
  const std::string one_block = deflated(text.substr(0, 20000));  // libdeflate's to decode
  std::string corrupt = z;
  // XOR with a nonzero mask is sure to change the byte, and the middle lies well past the header.
  corrupt[z.size() / 2] ^= 0x55;
  std::string corrupt_gz = gz;
  corrupt_gz[gz.size() / 2] ^= 0x55;

  const struct {
    const char* name;
    codec_step step;
    std::string input;
    // 0 in the rows where no allocation is made to fail; for one_block, 1 still ends in Z_OK while
    // -1 ends in Z_MEM_ERROR.
    long fail_at;
    int status;
  } calls[] = {
      {"gzip member", gz_inflate_buffer, gz, 0, Z_OK},
      {"zlib stream after it", inflate_buffer, z, 0, Z_OK},
      {"cut zlib stream", inflate_buffer, z.substr(0, z.size() / 3), 0, Z_DATA_ERROR},
      {"zlib stream after a cut one", inflate_buffer, z, 0, Z_OK},
      {"corrupt zlib stream", inflate_buffer, corrupt, 0, Z_DATA_ERROR},
      {"gzip after a corrupt zlib stream", gz_inflate_buffer, gz, 0, Z_OK},
      {"cut gzip member", gz_inflate_buffer, gz.substr(0, gz.size() / 3), 0, Z_DATA_ERROR},
      {"corrupt gzip member", gz_inflate_buffer, corrupt_gz, 0, Z_DATA_ERROR},
      {"dictionary asked for", inflate_buffer, deflated(text, 15, 6, "dictionary"), 0, Z_NEED_DICT},
      {"zlib stream after the dictionary", inflate_buffer, z, 0, Z_OK},
      {"not gzip", gz_inflate_buffer, z, 0, QV_NOT_GZIP},
      {"one block", inflate_buffer, one_block, 0, Z_OK},
      {"libdeflate's block failing", inflate_buffer, one_block, 1, Z_OK},
      {"every block failing", inflate_buffer, one_block, -1, Z_MEM_ERROR},
      {"resize failing in a later pass", inflate_buffer_zlib, z, -3, Z_MEM_ERROR},
      {"zlib stream after it", inflate_buffer, z, 0, Z_OK},
      {"gzip resize failing", gz_inflate_buffer, gz, -2, Z_MEM_ERROR},
      {"gzip member after it", gz_inflate_buffer, gz, 0, Z_OK},
      {"compress between", compress_buffer, text, 0, Z_OK},
      {"output block failing", compress_buffer, text, 1, QV_NO_OUTPUT_BUFFER},
      {"compress after it", compress_buffer, text.substr(5), 0, Z_OK},
      {"empty zlib input", inflate_buffer, "", 0, Z_DATA_ERROR},
      {"gzip member last", gz_inflate_buffer, gz, 0, Z_OK},
  };
  codec_streams kept{};
  for (const auto& c : calls) {
    SCOPED_TRACE(c.name);
    step_result fresh = drive_step(c.step, c.input, c.fail_at);
    step_result reused = drive_step(c.step, c.input, c.fail_at, &kept);
    // Holds the fresh run to the table, since two runs wrong in the same way would still match
    // each other.
    EXPECT_EQ(fresh.status, c.status);
    EXPECT_EQ(reused.status, fresh.status);
    EXPECT_EQ(reused.none, fresh.none);
    // Compared as a bool so that a mismatch does not print some 200,000 bytes.
    EXPECT_TRUE(reused.bytes == fresh.bytes);
    EXPECT_EQ(reused.trace, fresh.trace);
    // Checked while kept is still open, after failing rows too.
    EXPECT_EQ(heap_watch_live(), 0);
  }
  // Without this, steps that ignored the lent streams or ended them on each call would pass every
  // comparison above.
  EXPECT_TRUE(kept.deflater_started && kept.inflater_started);
  codec_streams_end(&kept);
  EXPECT_FALSE(kept.deflater_started || kept.inflater_started);
}
