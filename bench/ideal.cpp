// The floor for this API over zlib, for the benchmark only: each function is told the size of
// its result, so zlib works in one call, on a stream kept warm in the Lua state, into one block,
// and the Lua string is made from it, as any binding must. raw() times zlib alone, with no Lua
// string at all. libdeflate() and decoder() time uncompress's whole-buffer path against
// libdeflate's decoder, both told the size.
extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include <libdeflate.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>

#include "codec/deflate_decode.h"
#include "codec/gz_trace.h"
#include "codec/gzip_constants.h"
#include "codec/heap.h"
#include "codec/output_block.h"
#include "module/stdout_trace.h"

namespace {

constexpr int GZIP_FLAGS_AT = 3;                                        // after ID1 ID2 CM
constexpr int GZIP_FIXED_LENGTH = GZIP_FLAGS_AT + 1 + GZIP_FIXED_TAIL;  // to OS

// Where the deflate data of a well-formed member starts; the benchmark's members are sound.
size_t gzip_header_length(const unsigned char* data, size_t len) {
  int flags = data[GZIP_FLAGS_AT];
  size_t at = GZIP_FIXED_LENGTH;
  if (flags & GZIP_FEXTRA) at += 2 + (data[at] | data[at + 1] << 8);
  if (flags & GZIP_FNAME)
    while (at < len && data[at++] != 0) {
    }
  if (flags & GZIP_FCOMMENT)
    while (at < len && data[at++] != 0) {
    }
  if (flags & GZIP_FHCRC) at += 2;
  return at;
}

uint32_t little_endian32(const unsigned char* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// What one Lua state keeps between calls, as a binding that keeps zlib's working memory does:
// each stream is started on its first use and reset before every later one, so a call after
// the first allocates nothing inside zlib. Nothing here calls Lua while a stream is in use, so
// a finalizer can never find one half-used.
struct warm_stream {
  z_stream z;
  bool started;
};

struct ideal_streams {
  warm_stream deflater;       // as compress() starts one: zlib wrapper, window 15, memLevel 8
  warm_stream zlib_inflater;  // zlib wrapper, window 15
  warm_stream raw_inflater;   // raw deflate, window 15, for the gzip member's data
};

int start_deflate(warm_stream* s) {
  if (s->started) return deflateReset(&s->z);
  int status = deflateInit(&s->z, Z_DEFAULT_COMPRESSION);
  s->started = status == Z_OK;
  return status;
}

int start_inflate(warm_stream* s, int window_bits) {
  if (s->started) return inflateReset(&s->z);
  int status = inflateInit2(&s->z, window_bits);
  s->started = status == Z_OK;
  return status;
}

// One deflate call, Z_FINISH, into a block of compressBound bytes: what compress() makes.
int deflate_once(warm_stream* s, unsigned char* out, size_t capacity, const unsigned char* in,
                 size_t in_len, size_t* out_len) {
  int status = start_deflate(s);
  if (status != Z_OK) return status;
  s->z.next_in = const_cast<Bytef*>(in);
  s->z.avail_in = static_cast<uInt>(in_len);
  s->z.next_out = out;
  s->z.avail_out = static_cast<uInt>(capacity);
  status = deflate(&s->z, Z_FINISH);
  *out_len = s->z.total_out;
  return status == Z_STREAM_END ? Z_OK : Z_BUF_ERROR;
}

// One inflate call, Z_FINISH, into a block of exactly the decoded size.
int inflate_once(warm_stream* s, int window_bits, unsigned char* out, size_t out_len,
                 const unsigned char* in, size_t in_len, size_t* used) {
  int status = start_inflate(s, window_bits);
  if (status != Z_OK) return status;
  s->z.next_in = const_cast<Bytef*>(in);
  s->z.avail_in = static_cast<uInt>(in_len);
  s->z.next_out = out;
  s->z.avail_out = static_cast<uInt>(out_len);
  status = inflate(&s->z, Z_FINISH);
  *used = in_len - s->z.avail_in;
  return status == Z_STREAM_END && s->z.total_out == out_len ? Z_OK : Z_DATA_ERROR;
}

int do_compress(ideal_streams* streams, unsigned char** out, size_t* out_len,
                const unsigned char* in, size_t len) {
  uLong capacity = compressBound(static_cast<uLong>(len));
  *out = static_cast<unsigned char*>(std::malloc(capacity));
  if (*out == nullptr) return Z_MEM_ERROR;
  return deflate_once(&streams->deflater, *out, capacity, in, len, out_len);
}

int do_uncompress(ideal_streams* streams, unsigned char* out, size_t out_len,
                  const unsigned char* in, size_t len) {
  size_t used = 0;
  return inflate_once(&streams->zlib_inflater, MAX_WBITS, out, out_len, in, len, &used);
}

// As the module's gzuncompress: raw deflate after the header, a CRC-32 of the output checked
// against the trailer, and the trace of a member decoded in one pass, by the module's own
// writer, to `trace` where given.
int do_gzuncompress(ideal_streams* streams, unsigned char* out, size_t out_len,
                    const unsigned char* in, size_t len, const codec_trace* trace) {
  size_t at = gzip_header_length(in, len);
  size_t used = 0;
  int status =
      inflate_once(&streams->raw_inflater, -MAX_WBITS, out, out_len, in + at, len - at, &used);
  if (trace != nullptr) trace_pass(trace, static_cast<long>(out_len), Z_STREAM_END);
  if (status != Z_OK || at + used + 4 > len) return Z_DATA_ERROR;
  uint32_t stored = little_endian32(in + at + used);
  if (trace != nullptr) trace_get_long(trace, stored, Z_OK);
  // The fastest CRC-32 at hand, libdeflate's, as the module uses.
  status = libdeflate_crc32(0, out, out_len) == stored ? Z_OK : Z_DATA_ERROR;
  if (trace != nullptr) trace_outcome(trace, status, Z_OK);
  return status;
}

// Every function's one upvalue.
ideal_streams* streams_of(lua_State* L) {
  return static_cast<ideal_streams*>(lua_touserdata(L, lua_upvalueindex(1)));
}

// __gc of the streams, when the state closes.
int end_streams(lua_State* L) {
  auto* streams = static_cast<ideal_streams*>(lua_touserdata(L, 1));
  if (streams->deflater.started) deflateEnd(&streams->deflater.z);
  if (streams->zlib_inflater.started) inflateEnd(&streams->zlib_inflater.z);
  if (streams->raw_inflater.started) inflateEnd(&streams->raw_inflater.z);
  *streams = ideal_streams{};
  return 0;
}

int push_block(lua_State* L, int status, unsigned char* block, size_t len) {
  if (status != Z_OK) {
    std::free(block);
    lua_pushnil(L);
    lua_pushstring(L, "ideal: zlib failed");
    return 2;
  }
  lua_pushlstring(L, reinterpret_cast<const char*>(block), len);  // cannot fail at these sizes
  std::free(block);
  lua_pushnumber(L, static_cast<lua_Number>(len));
  return 2;
}

// compress(data)
int ideal_compress(lua_State* L) {
  size_t len = 0;
  const auto* in = reinterpret_cast<const unsigned char*>(luaL_checklstring(L, 1, &len));
  unsigned char* out = nullptr;
  size_t out_len = 0;
  int status = do_compress(streams_of(L), &out, &out_len, in, len);
  return push_block(L, status, out, out_len);
}

// uncompress(data, decoded_size) and gzuncompress(data, decoded_size)
int decode(lua_State* L, bool gzip) {
  size_t len = 0;
  const auto* in = reinterpret_cast<const unsigned char*>(luaL_checklstring(L, 1, &len));
  auto size = static_cast<size_t>(luaL_checknumber(L, 2));
  auto* out = static_cast<unsigned char*>(std::malloc(size == 0 ? 1 : size));
  if (out == nullptr) return push_block(L, Z_MEM_ERROR, out, 0);
  ideal_streams* streams = streams_of(L);
  codec_trace trace = stdout_trace();  // the module's
  int status = gzip ? do_gzuncompress(streams, out, size, in, len, &trace)
                    : do_uncompress(streams, out, size, in, len);
  return push_block(L, status, out, size);
}

int ideal_uncompress(lua_State* L) { return decode(L, false); }
int ideal_gzuncompress(lua_State* L) { return decode(L, true); }

// raw(op, data, decoded_size, repeats): the CPU seconds of repeats calls of zlib alone, with the
// same warm streams, into one block allocated beforehand; no Lua string and no trace.
int ideal_raw(lua_State* L) {
  const char* op = luaL_checkstring(L, 1);
  size_t len = 0;
  const auto* in = reinterpret_cast<const unsigned char*>(luaL_checklstring(L, 2, &len));
  auto size = static_cast<size_t>(luaL_checknumber(L, 3));
  auto repeats = static_cast<long>(luaL_checknumber(L, 4));
  ideal_streams* streams = streams_of(L);
  char kind = op[0];
  size_t capacity = kind == 'c' ? compressBound(static_cast<uLong>(len)) : size;
  auto* out = static_cast<unsigned char*>(std::malloc(capacity == 0 ? 1 : capacity));
  if (out == nullptr) return luaL_error(L, "ideal: no memory");
  int status = Z_OK;
  std::clock_t start = std::clock();
  for (long i = 0; i < repeats && status == Z_OK; i++) {
    if (kind == 'c') {
      size_t out_len = 0;
      status = deflate_once(&streams->deflater, out, capacity, in, len, &out_len);
    } else if (kind == 'u') {
      status = do_uncompress(streams, out, size, in, len);
    } else {
      status = do_gzuncompress(streams, out, size, in, len, nullptr);
    }
  }
  std::clock_t stop = std::clock();
  std::free(out);
  if (status != Z_OK) return luaL_error(L, "ideal: zlib failed");
  lua_pushnumber(L, static_cast<lua_Number>(stop - start) / CLOCKS_PER_SEC);
  return 1;
}

// libdeflate(data, decoded_size, repeats, string, gzip): the CPU seconds of repeats calls of
// libdeflate's whole-buffer zlib decoder (its gzip decoder where `gzip` is true) told the decoded
// size, into one block allocated beforehand, each followed by the Lua string of the result where
// `string` is true: what uncompress or gzuncompress could cost through libdeflate, less the
// block's allocation; without the string, what decoder() is set against.
int ideal_libdeflate(lua_State* L) {
  size_t len = 0;
  const char* in = luaL_checklstring(L, 1, &len);
  auto size = static_cast<size_t>(luaL_checknumber(L, 2));
  auto repeats = static_cast<long>(luaL_checknumber(L, 3));
  bool with_string = lua_toboolean(L, 4) != 0;
  auto decompress =
      lua_toboolean(L, 5) != 0 ? libdeflate_gzip_decompress : libdeflate_zlib_decompress;
  libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
  auto* out = static_cast<unsigned char*>(std::malloc(size == 0 ? 1 : size));
  if (decompressor == nullptr || out == nullptr) {
    libdeflate_free_decompressor(decompressor);
    std::free(out);
    return luaL_error(L, "ideal: no memory");
  }
  libdeflate_result result = LIBDEFLATE_SUCCESS;
  std::clock_t start = std::clock();
  for (long i = 0; i < repeats && result == LIBDEFLATE_SUCCESS; i++) {
    result = decompress(decompressor, in, len, out, size, nullptr);
    // As the module pays for its result's string; the collector frees each as it would.
    if (with_string) {
      lua_pushlstring(L, reinterpret_cast<const char*>(out), size);
      lua_pop(L, 1);
    }
  }
  std::clock_t stop = std::clock();
  std::free(out);
  libdeflate_free_decompressor(decompressor);
  if (result != LIBDEFLATE_SUCCESS) return luaL_error(L, "ideal: libdeflate failed");
  lua_pushnumber(L, static_cast<lua_Number>(stop - start) / CLOCKS_PER_SEC);
  return 1;
}

constexpr size_t ZLIB_HEADER = 2;
constexpr size_t ADLER32_SIZE = 4;

uint32_t big_endian32(const unsigned char* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// One decode of a zlib stream's deflate data by the module's decoder into `block`, which holds
// nothing before it, and the Adler-32 check after it: true when both pass, *decoded the size.
bool decode_checked(const unsigned char* in, size_t len, output_block* block, size_t* decoded) {
  const unsigned char* deflate = in + ZLIB_HEADER;
  size_t deflate_len = len - ZLIB_HEADER;
  size_t used = 0;
  *decoded = 0;
  return deflate_decode(deflate, deflate_len, block, decoded, &used) == deflate_verdict::decoded &&
         deflate_len - used >= ADLER32_SIZE &&
         big_endian32(deflate + used) == libdeflate_adler32(1, block->bytes, *decoded);
}

// decoder(data, repeats): the CPU seconds of repeats decodes of a zlib stream by the module's
// own decoder and the Adler-32 check, into a block reserved beforehand for the decoded size and
// its zero, so that it never grows: uncompress's whole-buffer path less the block's allocation
// and the Lua string, to set against libdeflate() without the string. Fails where the decoder
// refuses the stream, which uncompress then gives to zlib.
int ideal_decoder(lua_State* L) {
  size_t len = 0;
  const auto* in = reinterpret_cast<const unsigned char*>(luaL_checklstring(L, 1, &len));
  auto repeats = static_cast<long>(luaL_checknumber(L, 2));
  if (len < ZLIB_HEADER + ADLER32_SIZE) return luaL_error(L, "ideal: not a zlib stream");
  // An untimed decode into a growing block finds the size.
  output_block sizing{nullptr, 0};
  size_t size = 0;
  bool good = decode_checked(in, len, &sizing, &size);
  heap_release(sizing.bytes);
  if (!good) return luaL_error(L, "ideal: the decoder refused the stream");
  output_block block{nullptr, 0};
  if (!output_reserve(&block, size + 1)) return luaL_error(L, "ideal: no memory");
  const output_block reserved = block;
  size_t decoded = size;
  std::clock_t start = std::clock();
  for (long i = 0; i < repeats && good; i++) good = decode_checked(in, len, &block, &decoded);
  std::clock_t stop = std::clock();
  bool grew = block.bytes != reserved.bytes || block.capacity != reserved.capacity;
  heap_release(block.bytes);
  if (!good || decoded != size) return luaL_error(L, "ideal: the decoder failed");
  if (grew) return luaL_error(L, "ideal: the decoder grew a block of the decoded size");
  lua_pushnumber(L, static_cast<lua_Number>(stop - start) / CLOCKS_PER_SEC);
  return 1;
}

const luaL_Reg ideal_functions[] = {
    {"compress", ideal_compress},
    {"uncompress", ideal_uncompress},
    {"gzuncompress", ideal_gzuncompress},
    {"raw", ideal_raw},
    {"libdeflate", ideal_libdeflate},
    {"decoder", ideal_decoder},
    {nullptr, nullptr},
};

}  // namespace

// The same source builds for every Lua version: only calls that 5.1 to 5.4 and LuaJIT share.
extern "C" __attribute__((visibility("default"))) int luaopen_qvideal(lua_State* L) {
  lua_newtable(L);
  // The streams belong to this state alone, an upvalue of each function; none are made yet.
  auto* streams = static_cast<ideal_streams*>(lua_newuserdata(L, sizeof(ideal_streams)));
  *streams = ideal_streams{};
  lua_newtable(L);
  lua_pushcfunction(L, end_streams);
  lua_setfield(L, -2, "__gc");
  lua_setmetatable(L, -2);
  for (const luaL_Reg* f = ideal_functions; f->name != nullptr; ++f) {
    lua_pushvalue(L, -1);
    lua_pushcclosure(L, f->func, 1);
    lua_setfield(L, -3, f->name);
  }
  lua_pop(L, 1);
  return 1;
}
