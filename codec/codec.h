// The codec's face: the compression and decoding steps behind the Lua functions.
// Nothing here knows of Lua, so every step can be driven directly from C++.
#ifndef QVRAVELIN_CODEC_H
#define QVRAVELIN_CODEC_H

#include <zlib.h>

#include <cstddef>
#include <cstdint>

// Statuses are zlib's (Z_OK, Z_STREAM_END, Z_DATA_ERROR, ...) plus these, for outcomes
// zlib itself never reports. They lie far below zlib's range so the two never meet.
constexpr int QV_NO_OUTPUT_BUFFER = -100;  // compress could not get its output block
constexpr int QV_TOO_LARGE = -101;         // input of QV_MAX_INPUT bytes or more
constexpr int QV_DECLINED = -102;          // libdeflate gave no answer; zlib's path decides
// zlib's Z_ERRNO, which zlib's in-memory calls never return, marks input that is no gzip member.
constexpr int QV_NOT_GZIP = Z_ERRNO;

// zlib counts unread input in a 32-bit avail_in and the decoders offer twice that in a
// 32-bit avail_out, so inputs must stay below 2^31 bytes.
constexpr size_t QV_MAX_INPUT = size_t{1} << 31;

struct libdeflate_decompressor;

// zlib's working memory, kept by the caller from one call to the next: a call then pays for
// resetting a stream rather than for making and freeing one (about 262 KiB for deflate).
// Zero-initialised, nothing is started; codec_streams_end releases what was. zlib keeps a
// pointer back to each started stream, so a started record must not move.
struct codec_streams {
  z_stream deflater;  // set up as zlib's compress() sets one up
  bool deflater_started;
  z_stream inflater;  // both decoders'; window bits as its last use left them
  bool inflater_started;
  libdeflate_decompressor* decompressor;  // uncompress's whole-buffer decoder; none until used
};

void codec_streams_end(codec_streams* streams);

// Every step takes the streams to work with and the input bytes, and hands back its output
// block through out-parameters. A step leaves the streams fit for the next call whatever
// its outcome.
using codec_step = int (*)(codec_streams* streams, unsigned char** out, size_t* out_len,
                           const unsigned char* data, size_t len);

// The module's heap rule: resizing none to a nonzero size allocates; resizing a block or
// none to zero releases it and yields none; a failure yields none and leaves the old block
// allocated and unchanged. Releasing none does nothing. Nothing else calls realloc.
void* heap_resize(void* block, size_t size);
void heap_release(void* block);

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
// status *out is none. libdeflate's whole-buffer decoder answers first; whatever it does not decode
// runs zlib's path from the start, so every failure and every byte is zlib's.
int inflate_buffer(codec_streams* streams, unsigned char** out, size_t* out_len,
                   const unsigned char* data, size_t len);

// The two paths of inflate_buffer on their own, with its contract, for the tests. The
// whole-buffer one answers only Z_OK, QV_TOO_LARGE or QV_DECLINED: it declines streams of a
// window under 32 KiB, any failure of libdeflate's and a block it could not have.
int inflate_buffer_whole(codec_streams* streams, unsigned char** out, size_t* out_len,
                         const unsigned char* data, size_t len);
int inflate_buffer_zlib(codec_streams* streams, unsigned char** out, size_t* out_len,
                        const unsigned char* data, size_t len);

// The work record of one gzip member. The stream's next_in and avail_in are the reader's
// cursor, so what the reader steps consume zlib never sees, and zlib goes on where they stop.
struct gz_reader {
  z_stream* stream;  // the caller's raw inflate stream
  int32_t status;    // last status; 0 while all is well
  uint32_t crc;      // CRC-32 of the output so far
};

// The next input byte (0..255), consumed; -1 when the input is used up, changing nothing.
int getByte(gz_reader* r);

// Steps over one member header. status: 0 accepted, QV_NOT_GZIP when the input is shorter
// than two bytes or lacks the magic (nothing consumed), Z_DATA_ERROR for a method other than
// deflate or a reserved flag bit. Input ending after the flag byte is accepted.
void check_header(gz_reader* r);

// The next four bytes as a little-endian value; status Z_DATA_ERROR when they run out before
// the fourth, and the value is then meaningless. Traces the value and the status.
uint32_t getLong(gz_reader* r);

// Decodes the first gzip member; bytes after its CRC-32 are ignored, ISIZE and the header CRC
// are not checked. Succeeds only at the end of the deflate data with a matching CRC-32.
// Traces every pass and outcome on standard output. Once decoding has begun *out holds the
// output so far on every status, and the caller releases it; on Z_OK a zero follows it.
int gz_inflate_buffer(codec_streams* streams, unsigned char** out, size_t* out_len,
                      const unsigned char* data, size_t len);

#endif
