#include "module/messages.h"

#include <zlib.h>

#include "codec/codec.h"

const char* status_message(int status) {
  switch (status) {
    case Z_DATA_ERROR: return "input data corrupted";
    case Z_MEM_ERROR: return "not enough memory";
    case Z_BUF_ERROR: return "output buffer error";
    case QV_NO_OUTPUT_BUFFER: return "failed to allocate output buffer";
    case QV_NOT_GZIP: return "not in gzip format";
    // Rarer statuses, but a caller must still get nil and a message for them, never
    // whatever is on the stack.
    case Z_NEED_DICT: return "preset dictionary required";
    case Z_STREAM_ERROR: return "stream error";
    case Z_VERSION_ERROR: return "incompatible zlib version";
    case QV_TOO_LARGE: return "input too large";
    default: return "unknown error";
  }
}
