// The floor for this API over zlib, for the benchmark only: each function is told the size of
// its result, so zlib works in one call into one block and the Lua string is made from it, as
// any binding must. The raw_* functions time zlib alone, with no Lua string at all.
extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

constexpr int GZIP_FLAGS_AT = 3;
constexpr int GZIP_FIXED_LENGTH = 10;  // ID1 ID2 CM FLG MTIME(4) XFL OS
constexpr int GZIP_FHCRC = 0x02;
constexpr int GZIP_FEXTRA = 0x04;
constexpr int GZIP_FNAME = 0x08;
constexpr int GZIP_FCOMMENT = 0x10;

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

// One inflate call, Z_FINISH, into a block of exactly the decoded size.
int inflate_once(unsigned char* out, size_t out_len, const unsigned char* in, size_t in_len,
                 int window_bits, size_t* used) {
  z_stream s{};
  int status = inflateInit2(&s, window_bits);
  if (status != Z_OK) return status;
  s.next_in = const_cast<Bytef*>(in);
  s.avail_in = static_cast<uInt>(in_len);
  s.next_out = out;
  s.avail_out = static_cast<uInt>(out_len);
  status = inflate(&s, Z_FINISH);
  *used = in_len - s.avail_in;
  inflateEnd(&s);
  return status == Z_STREAM_END && s.total_out == out_len ? Z_OK : Z_DATA_ERROR;
}

int do_compress(unsigned char** out, size_t* out_len, const unsigned char* in, size_t len) {
  uLongf capacity = compressBound(static_cast<uLong>(len));
  *out = static_cast<unsigned char*>(std::malloc(capacity));
  if (*out == nullptr) return Z_MEM_ERROR;
  int status = compress(*out, &capacity, in, static_cast<uLong>(len));
  *out_len = capacity;
  return status;
}

int do_uncompress(unsigned char* out, size_t out_len, const unsigned char* in, size_t len) {
  size_t used = 0;
  return inflate_once(out, out_len, in, len, MAX_WBITS, &used);
}

// As the module's gzuncompress: raw deflate after the header, a CRC-32 of the output checked
// against the trailer, and the trace of a member decoded in one pass.
int do_gzuncompress(unsigned char* out, size_t out_len, const unsigned char* in, size_t len,
                    bool trace) {
  size_t at = gzip_header_length(in, len);
  size_t used = 0;
  int status = inflate_once(out, out_len, in + at, len - at, -MAX_WBITS, &used);
  if (trace) std::printf("zlib: inflate total out: %ld (%d)\n", static_cast<long>(out_len), 1);
  if (status != Z_OK || at + used + 4 > len) return Z_DATA_ERROR;
  uint32_t stored = little_endian32(in + at + used);
  if (trace) std::printf("zlib: getLong() == %.4lx (%d)\n", static_cast<unsigned long>(stored), 0);
  status = crc32(0, out, static_cast<uInt>(out_len)) == stored ? Z_OK : Z_DATA_ERROR;
  if (trace) std::printf("zlib: inflate %d, inflate end %d\n", status, Z_OK);
  return status;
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
  int status = do_compress(&out, &out_len, in, len);
  return push_block(L, status, out, out_len);
}

// uncompress(data, decoded_size) and gzuncompress(data, decoded_size)
int decode(lua_State* L, bool gzip) {
  size_t len = 0;
  const auto* in = reinterpret_cast<const unsigned char*>(luaL_checklstring(L, 1, &len));
  auto size = static_cast<size_t>(luaL_checknumber(L, 2));
  auto* out = static_cast<unsigned char*>(std::malloc(size == 0 ? 1 : size));
  if (out == nullptr) return push_block(L, Z_MEM_ERROR, out, 0);
  int status = gzip ? do_gzuncompress(out, size, in, len, true) : do_uncompress(out, size, in, len);
  return push_block(L, status, out, size);
}

int ideal_uncompress(lua_State* L) { return decode(L, false); }
int ideal_gzuncompress(lua_State* L) { return decode(L, true); }

// raw(op, data, decoded_size, repeats): the CPU seconds of repeats calls of zlib alone, into
// one block allocated beforehand; no Lua string and no trace.
int ideal_raw(lua_State* L) {
  const char* op = luaL_checkstring(L, 1);
  size_t len = 0;
  const auto* in = reinterpret_cast<const unsigned char*>(luaL_checklstring(L, 2, &len));
  auto size = static_cast<size_t>(luaL_checknumber(L, 3));
  auto repeats = static_cast<long>(luaL_checknumber(L, 4));
  char kind = op[0];
  size_t capacity = kind == 'c' ? compressBound(static_cast<uLong>(len)) : size;
  auto* out = static_cast<unsigned char*>(std::malloc(capacity == 0 ? 1 : capacity));
  if (out == nullptr) return luaL_error(L, "ideal: no memory");
  int status = Z_OK;
  std::clock_t start = std::clock();
  for (long i = 0; i < repeats && status == Z_OK; i++) {
    if (kind == 'c') {
      uLongf out_len = capacity;
      status = compress(out, &out_len, in, static_cast<uLong>(len));
    } else if (kind == 'u') {
      status = do_uncompress(out, size, in, len);
    } else {
      status = do_gzuncompress(out, size, in, len, false);
    }
  }
  std::clock_t stop = std::clock();
  std::free(out);
  if (status != Z_OK) return luaL_error(L, "ideal: zlib failed");
  lua_pushnumber(L, static_cast<lua_Number>(stop - start) / CLOCKS_PER_SEC);
  return 1;
}

const luaL_Reg ideal_functions[] = {
    {"compress", ideal_compress},
    {"uncompress", ideal_uncompress},
    {"gzuncompress", ideal_gzuncompress},
    {"raw", ideal_raw},
    {nullptr, nullptr},
};

}  // namespace

extern "C" __attribute__((visibility("default"))) int luaopen_qvideal(lua_State* L) {
  lua_newtable(L);
  for (const luaL_Reg* f = ideal_functions; f->name != nullptr; ++f) {
    lua_pushcfunction(L, f->func);
    lua_setfield(L, -2, f->name);
  }
  return 1;
}
