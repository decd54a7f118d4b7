/*
 * Pins the words status_message gives for each status, then holds the set of its messages against
 * the quoted ones in the Lua definitions file.
 */
#include "module/messages.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <set>
#include <string>

#include "codec/codec.h"

// Most of these statuses cannot be provoked through Lua; every one must still have words.
TEST(StatusMessage, EveryFailingStatusHasItsMessage) {
  // Z_STREAM_END is no failure in zlib, so it falls to the same words as the made-up 12345.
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

// Editors offer the messages the language server definitions list: all of them, and no other.
TEST(StatusMessage, TheEditorDefinitionsListEveryMessage) {
  // Only a line that starts with the mark at its first column counts, and its text runs to the
  // next quote: ---| "stream error" would give stream error.
  std::ifstream in(QV_SOURCE_DIR "/types/qvravelin.lua");
  ASSERT_TRUE(in);
  std::set<std::string> listed;
  const std::string mark = "---| \"";
  for (std::string line; std::getline(in, line);)
    if (line.compare(0, mark.size(), mark) == 0)
      listed.insert(line.substr(mark.size(), line.find('"', mark.size()) - mark.size()));
  // 12345 brings in the fallback, so the definitions must list "unknown error" too.
  std::set<std::string> given;
  for (int status : {Z_DATA_ERROR, Z_MEM_ERROR, Z_BUF_ERROR, QV_NO_OUTPUT_BUFFER, Z_NEED_DICT,
                     Z_STREAM_ERROR, Z_VERSION_ERROR, QV_TOO_LARGE, QV_NOT_GZIP, 12345})
    given.insert(status_message(status));
  EXPECT_EQ(listed, given);
}
