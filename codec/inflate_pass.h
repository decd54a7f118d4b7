// zlib's passes, shared by uncompress's and gzuncompress's zlib paths.
#ifndef QVRAVELIN_INFLATE_PASS_H
#define QVRAVELIN_INFLATE_PASS_H

#include <zlib.h>

#include <cstddef>

#include "codec/output_block.h"
#include "codec/status.h"

// Runs inflate over what the stream is offered, with the statuses of Z_NO_FLUSH. It asks for
// Z_FINISH, which spares the gzip decoder's raw stream zlib's window when the member ends
// within the pass (see bench/README.md). Under Z_FINISH a pass that only fills its offer
// reports Z_BUF_ERROR, which is turned back into the Z_OK of any other flush.
int inflate_pass(z_stream* stream);

// What the caller learns after each pass: the output the pass gave and its status.
using pass_hook = void (*)(void* context, const unsigned char* output, size_t len, int status);

// Decodes the stream's input into *block, from its total_out on, a pass at a time. The decoded
// size is stored nowhere: every pass is offered output_pass_offer of the unread input, and the
// block grows to hold all output so far plus that offer. After each pass `after` (when given) is
// called. Yields the first status other than Z_OK (Z_STREAM_END at the end of the data), QV_NO_ROOM
// for a block that could not grow, with no pass run then, or Z_DATA_ERROR when the input runs out
// first: zlib reports the end only after it has checked a zlib stream's Adler-32, so that is a cut
// stream, never a complete one.
int inflate_passes(z_stream* stream, output_block* block, pass_hook after, void* context);

#endif
