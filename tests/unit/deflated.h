// Streams made by zlib's own deflate, for the tests to feed the decoders.
#ifndef QVRAVELIN_DEFLATED_H
#define QVRAVELIN_DEFLATED_H

#include <zlib.h>

#include <string>

// deflate's output for plain: a zlib stream for window bits 8..15, raw deflate data for
// -8..-15 and a gzip member for 24..31, asking for a preset dictionary when one is given.
std::string deflated(const std::string& plain, int window_bits = 15,
                     int level = Z_DEFAULT_COMPRESSION, const std::string& dictionary = "");

// The same with deflate's strategy and memory level of one's own, and no dictionary.
std::string deflated_with(const std::string& plain, int level, int strategy, int window_bits = 15,
                          int mem_level = 8);

#endif
