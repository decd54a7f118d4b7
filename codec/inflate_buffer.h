// uncompress: one zlib stream decoded, by the project's whole-buffer decoder where it can and
// by zlib's inflate where it declines, so every failure and every byte is zlib's.
#ifndef QVRAVELIN_INFLATE_BUFFER_H
#define QVRAVELIN_INFLATE_BUFFER_H

#include <cstddef>

#include "codec/codec.h"

// A codec_step. Bytes after the stream's end are ignored. Succeeds only when zlib reports the
// end of the stream: input used up before it is Z_DATA_ERROR. The whole-buffer path answers
// first; whatever it does not decode runs zlib's path from the start.
int inflate_buffer(codec_streams* streams, output_block* out, size_t* out_len,
                   const unsigned char* data, size_t len);

// The two paths on their own, with the step's contract, which the tests and fuzz targets drive
// apart. The whole-buffer one answers only Z_OK, QV_TOO_LARGE or QV_DECLINED: it declines
// streams of a window under 32 KiB or a preset dictionary, whatever its decoder refuses, an
// Adler-32 that differs, and a block it could not have.
int inflate_buffer_whole(codec_streams* streams, output_block* out, size_t* out_len,
                         const unsigned char* data, size_t len);
int inflate_buffer_zlib(codec_streams* streams, output_block* out, size_t* out_len,
                        const unsigned char* data, size_t len);

#endif
