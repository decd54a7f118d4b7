// One pass of the decoders' loop, shared by the zlib and gzip readers.
#ifndef QVRAVELIN_INFLATE_PASS_H
#define QVRAVELIN_INFLATE_PASS_H

#include <zlib.h>

// Runs inflate over what the stream is offered, with the statuses of Z_NO_FLUSH. It asks for
// Z_FINISH, which only the gzip decoder's raw stream gains by: when the member ends within
// this pass, zlib (1.2.13) then neither copies the output into its window nor allocates the
// 32 KiB window if the stream has none yet. A zlib stream gains nothing, since zlib skips the
// window once it has checked the Adler-32, whatever the flush. Under Z_FINISH a pass that
// only fills its offer reports Z_BUF_ERROR, which is turned back into the Z_OK of any other
// flush.
int inflate_pass(z_stream* stream);

#endif
