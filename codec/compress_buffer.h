// compress: the zlib format at zlib's default level, as zlib's compress() makes it, on a
// deflate stream kept from call to call.
#ifndef QVRAVELIN_COMPRESS_BUFFER_H
#define QVRAVELIN_COMPRESS_BUFFER_H

#include <cstddef>

#include "codec/codec.h"

// Output capacity of compress_buffer for an input of len bytes: floor(len * 1.1 + 12).
unsigned long compress_capacity(size_t len);

// A codec_step. Fails with QV_NO_OUTPUT_BUFFER when the block of compress_capacity(len) bytes
// cannot be had, before zlib is called.
int compress_buffer(codec_streams* streams, output_block* out, size_t* out_len,
                    const unsigned char* data, size_t len);

#endif
