// The codec's face: the compression and decoding steps behind the Lua functions, as the module
// calls them. Nothing here knows of Lua, so every step can be driven directly from C++. Their
// output blocks are released with heap_release (codec/heap.h); the steps' parts that only the
// tests and fuzz targets drive are in codec/test_hooks.h.
#ifndef QVRAVELIN_CODEC_H
#define QVRAVELIN_CODEC_H

#include <zlib.h>

#include <cstddef>

// Statuses are zlib's (Z_OK, Z_STREAM_END, Z_DATA_ERROR, ...) plus these, for outcomes
// zlib itself never reports. They lie far below zlib's range so the two never meet.
constexpr int QV_NO_OUTPUT_BUFFER = -100;  // compress could not get its output block
constexpr int QV_TOO_LARGE = -101;         // input of QV_MAX_INPUT bytes or more
constexpr int QV_DECLINED = -102;  // the whole-buffer decoder gave no answer; zlib's path decides
// zlib's Z_ERRNO, which zlib's in-memory calls never return, marks input that is no gzip member.
constexpr int QV_NOT_GZIP = Z_ERRNO;

// zlib counts unread input in a 32-bit avail_in and the decoders offer twice that in a
// 32-bit avail_out, so inputs must stay below 2^31 bytes.
constexpr size_t QV_MAX_INPUT = size_t{1} << 31;

// Where a step reports its trace: write is called once per line, with the line's text and
// length, its '\n' included, as the line happens. The codec does no I/O itself; without a
// write the lines go nowhere.
struct codec_trace {
  void (*write)(void* context, const char* line, size_t len);
  void* context;
};

// zlib's working memory, kept by the caller from one call to the next: a call then pays for
// resetting a stream rather than for making and freeing one. Zero-initialised, nothing is
// started and nothing is traced; codec_streams_end releases what was started. zlib keeps a
// pointer back to each started stream, so a started record must not move.
struct codec_streams {
  z_stream deflater;  // set up as zlib's compress() sets one up
  bool deflater_started;
  z_stream inflater;  // both decoders'; window bits as its last use left them
  bool inflater_started;
  codec_trace trace;  // where gz_inflate_buffer reports
};

void codec_streams_end(codec_streams* streams);

// Every step takes the streams to work with and the input bytes, and hands back its output
// block through out-parameters. A step leaves the streams fit for the next call whatever
// its outcome.
using codec_step = int (*)(codec_streams* streams, unsigned char** out, size_t* out_len,
                           const unsigned char* data, size_t len);

// Output capacity of compress_buffer for an input of len bytes: floor(len * 1.1 + 12).
unsigned long compress_capacity(size_t len);

// Compresses data into the zlib format at zlib's default level. On Z_OK *out holds a heap
// block of *out_len meaningful bytes and a zero after them, which the caller releases;
// otherwise *out is none. The decoders' blocks too end in a zero on Z_OK, and may be larger.
int compress_buffer(codec_streams* streams, unsigned char** out, size_t* out_len,
                    const unsigned char* data, size_t len);

// Decodes one zlib stream; bytes after its end are ignored. Succeeds only when zlib reports
// the end of the stream: input used up before it is Z_DATA_ERROR. On Z_OK *out holds a heap
// block of *out_len decoded bytes and a zero after them, which the caller releases; on any other
// status *out is none. The project's whole-buffer decoder answers first; whatever it does not
// decode runs zlib's path from the start, so every failure and every byte is zlib's.
int inflate_buffer(codec_streams* streams, unsigned char** out, size_t* out_len,
                   const unsigned char* data, size_t len);

// Decodes the first gzip member; bytes after its CRC-32 are ignored, ISIZE and the header CRC
// are not checked. Succeeds only at the end of the deflate data with a matching CRC-32.
// Traces every pass and outcome to streams->trace. Once decoding has begun *out holds the
// output so far on every status, and the caller releases it; on Z_OK a zero follows it.
int gz_inflate_buffer(codec_streams* streams, unsigned char** out, size_t* out_len,
                      const unsigned char* data, size_t len);

#endif
