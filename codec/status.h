// The statuses every step and part of the codec reports, in one list: zlib's own (Z_OK,
// Z_STREAM_END, Z_DATA_ERROR, ...) and the project's, for outcomes zlib itself never reports.
// The project's own lie far below zlib's range so the two never meet, but for QV_NOT_GZIP, which
// borrows zlib's Z_ERRNO (never returned by zlib's in-memory calls) as its status is fixed there;
// module/messages.cpp gives each status a step can hand back its message.
#ifndef QVRAVELIN_STATUS_H
#define QVRAVELIN_STATUS_H

#include <zlib.h>

// Statuses a step hands back.
constexpr int QV_NO_OUTPUT_BUFFER = -100;  // compress could not get its output block
constexpr int QV_TOO_LARGE = -101;         // input of QV_MAX_INPUT bytes or more
// zlib's Z_ERRNO, which zlib's in-memory calls never return, marks input that is no gzip member.
constexpr int QV_NOT_GZIP = Z_ERRNO;

// Statuses of the steps' parts, which no step hands back.
constexpr int QV_DECLINED = -102;  // the whole-buffer decoder gave no answer; zlib's path decides
constexpr int QV_NO_ROOM = -103;   // the passes' block could not grow; no pass was run then

#endif
