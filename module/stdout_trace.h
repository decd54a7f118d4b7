// The codec's trace on the process's standard output, where scripts and their hosts read it.
#ifndef QVRAVELIN_STDOUT_TRACE_H
#define QVRAVELIN_STDOUT_TRACE_H

#include "codec/codec.h"

// Writes each line as it comes, in one stdio call.
codec_trace stdout_trace();

#endif
