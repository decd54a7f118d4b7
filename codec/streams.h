// Starting and finishing the streams a caller keeps in its codec_streams.
#ifndef QVRAVELIN_STREAMS_H
#define QVRAVELIN_STREAMS_H

#include <zlib.h>

#include <cstddef>

#include "codec/codec.h"

// The deflate stream, fresh as zlib's compress() would make it: started on first use, reset
// after. Yields zlib's status; a stream that could not be started is left unstarted.
int deflater_begin(codec_streams* streams);

// The inflate stream, fresh for window_bits as inflateInit2 would make it. Yields zlib's
// status; a stream that could not be started is left unstarted.
int inflater_begin(codec_streams* streams, int window_bits);

// Points the stream's input at the caller's len bytes, which must be under QV_MAX_INPUT.
inline void stream_input(z_stream* stream, const unsigned char* data, size_t len) {
  stream->next_in = const_cast<Bytef*>(data);  // zlib only reads it, but 1.2.3's field is not const
  stream->avail_in = static_cast<uInt>(len);
}

// Ends the inflate stream's use by this call, which leaves it ready for the next; yields what
// inflateEnd would have: 0 for a healthy stream. A stream that cannot be reset is ended.
int inflater_finish(codec_streams* streams);

#endif
