// Drives a codec step the way the Lua functions do, and makes the streams the tests feed it.
#ifndef QVRAVELIN_DRIVE_STEP_H
#define QVRAVELIN_DRIVE_STEP_H

#include <string>

#include "codec/codec.h"
#include "codec/heap.h"
#include "deflated.h"

struct step_result {
  int status;
  bool none;  // the out-parameter came back as none
  std::string bytes;
  std::string trace;  // what the step traced
  bool terminated;    // on Z_OK: a zero follows the bytes
  size_t capacity;    // of the block handed back
};

// Runs step over input with its heap calls watched (fail_at as heap_watch_start takes it) and
// releases what it handed back, so heap_watch_live() tells what it left behind. The step works with
// `streams` when given, as a Lua state's calls do; else with streams of its own, ended after it.
// Either way it traces into the result's trace.
step_result drive_step(codec_step step, const std::string& input, long fail_at = 0,
                       codec_streams* streams = nullptr);

// A trace sink that appends every line to a string, for the codec's steps.
codec_trace trace_into(std::string* lines);

#endif
