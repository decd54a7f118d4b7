#include "module/messages.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "codec/codec.h"

// Most of these statuses cannot be provoked through Lua; every one must still have words.
TEST(StatusMessage, EveryFailingStatusHasItsMessage) {
  struct {
    int status;
    const char* message;
  } cases[] = {
      {Z_DATA_ERROR, "input data corrupted"},
      {Z_MEM_ERROR, "not enough memory"},
      {Z_BUF_ERROR, "output buffer error"},
      {QV_NO_OUTPUT_BUFFER, "failed to allocate output buffer"},
      {Z_NEED_DICT, "preset dictionary required"},
      {Z_STREAM_ERROR, "stream error"},
      {Z_VERSION_ERROR, "incompatible zlib version"},
      {QV_TOO_LARGE, "input too large"},
      {QV_NOT_GZIP, "not in gzip format"},
      {Z_STREAM_END, "unknown error"},
      {12345, "unknown error"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(std::string(status_message(c.status)), c.message) << c.status;
}
