#include "codec/crc32.h"

#include <zlib.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

#if defined(__x86_64__)

#define QV_PCLMUL __attribute__((target("pclmul,sse4.1")))

QV_PCLMUL __m128i load(const unsigned char* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// acc times the two halves of k, added to next: one 128-bit step of the fold.
QV_PCLMUL __m128i fold(__m128i acc, __m128i k, __m128i next) {
  __m128i low = _mm_clmulepi64_si128(acc, k, 0x00);
  return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(acc, k, 0x11), next), low);
}

// Folding by carry-less multiplication over the bit-reflected polynomial 0x1DB710641, after
// Intel's "Fast CRC Computation for Generic Polynomials Using PCLMULQDQ" (2009). Takes and
// gives the CRC register itself (not inverted); len is at least 64 and a multiple of 16.
QV_PCLMUL uint32_t fold_pclmul(uint32_t reg, const unsigned char* p, size_t len) {
  alignas(16) static const uint64_t k1k2[] = {0x0154442bd4, 0x01c6e41596};  // fold by 512 bits
  alignas(16) static const uint64_t k3k4[] = {0x01751997d0, 0x00ccaa009e};  // fold by 128 bits
  alignas(16) static const uint64_t k5k0[] = {0x0163cd6124, 0x0000000000};  // 96 to 64 bits
  alignas(16) static const uint64_t poly[] = {0x01db710641, 0x01f7011641};  // P(x), Barrett mu

  __m128i x1 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(reg)));
  __m128i x2 = load(p + 16);
  __m128i x3 = load(p + 32);
  __m128i x4 = load(p + 48);
  p += 64;
  len -= 64;

  __m128i k = _mm_load_si128(reinterpret_cast<const __m128i*>(k1k2));
  while (len >= 64) {
    x1 = fold(x1, k, load(p));
    x2 = fold(x2, k, load(p + 16));
    x3 = fold(x3, k, load(p + 32));
    x4 = fold(x4, k, load(p + 48));
    p += 64;
    len -= 64;
  }

  // Four lanes into one, then the remaining 16-byte blocks.
  k = _mm_load_si128(reinterpret_cast<const __m128i*>(k3k4));
  x1 = fold(x1, k, x2);
  x1 = fold(x1, k, x3);
  x1 = fold(x1, k, x4);
  while (len >= 16) {
    x1 = fold(x1, k, load(p));
    p += 16;
    len -= 16;
  }

  // 128 bits to 64, then Barrett reduction to 32.
  const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);
  __m128i x = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(x1, k, 0x10));
  k = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(k5k0));
  x = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x, low32), k, 0x00), _mm_srli_si128(x, 4));
  k = _mm_load_si128(reinterpret_cast<const __m128i*>(poly));
  __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x, low32), k, 0x10);
  t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), k, 0x00);
  return static_cast<uint32_t>(_mm_extract_epi32(_mm_xor_si128(x, t), 1));
}

bool has_pclmul() {
  static const bool yes = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return yes;
}

#endif

}  // namespace

uint32_t crc32_update(uint32_t crc, const unsigned char* data, size_t len) {
#if defined(__x86_64__)
  constexpr size_t FOLD_MINIMUM = 64;
  if (len >= FOLD_MINIMUM && has_pclmul()) {
    size_t folded = len & ~size_t{15};
    crc = ~fold_pclmul(~crc, data, folded);
    data += folded;
    len -= folded;
  }
#endif
  // zlib counts in uInt; the decoders' passes stay below 2^32 bytes.
  return static_cast<uint32_t>(crc32(crc, data, static_cast<uInt>(len)));
}
