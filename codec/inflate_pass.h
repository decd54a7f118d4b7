// One pass of the decoders' loop, shared by the zlib and gzip readers.
#ifndef QVRAVELIN_INFLATE_PASS_H
#define QVRAVELIN_INFLATE_PASS_H

#include <zlib.h>

// Runs inflate over what the stream is offered, with the statuses of Z_NO_FLUSH. It asks for
// Z_FINISH, which spares zlib its window (allocating it, and copying the output into it) when
// the stream ends within this pass; a pass that only fills its offer then reports
// Z_BUF_ERROR, which is turned back into the Z_OK of any other flush.
int inflate_pass(z_stream* stream);

#endif
