// SSE2: UTF-16 to UTF-8 for blocks of 16 units below U+0080, narrowed with
// one pack.  SSE2 has no byte shuffle to compact longer characters, so a
// block with any other unit is left to the reference.
#include <emmintrin.h>

#include <cstddef>

#include "utf16.h"

#define SSE2 __attribute__((target("sse2")))

namespace tsv2csv {
namespace {

template <bool kBigEndian>
SSE2 inline __m128i load_units(const unsigned char* p) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  return kBigEndian ? _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8)) : v;
}

}  // namespace

template <bool kBigEndian, bool kCtrlZ>
SSE2 std::size_t utf16_sse2(const unsigned char* in, std::size_t n, unsigned char*& out) {
  const unsigned char* p = in;
  const unsigned char* const last = in + n - kUtf16KernelMinInput;  // n >= the minimum
  unsigned char* o = out;
  const __m128i high_bits = _mm_set1_epi16(static_cast<short>(0xFF80));
  const __m128i end_mark = _mm_set1_epi16(0x1A);
  for (; p <= last; p += 32) {
    const __m128i a = load_units<kBigEndian>(p), b = load_units<kBigEndian>(p + 16);
    const __m128i zero = _mm_setzero_si128();
    const __m128i ascii = _mm_cmpeq_epi16(_mm_and_si128(_mm_or_si128(a, b), high_bits), zero);
    int ok = _mm_movemask_epi8(ascii) == 0xFFFF;
    if (kCtrlZ) ok &= _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(a, end_mark), _mm_cmpeq_epi16(b, end_mark))) == 0;
    if (!ok) break;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_packus_epi16(a, b));
    o += 16;
  }
  out = o;
  return static_cast<std::size_t>(p - in);
}

template std::size_t utf16_sse2<false, false>(const unsigned char*, std::size_t, unsigned char*&);
template std::size_t utf16_sse2<false, true>(const unsigned char*, std::size_t, unsigned char*&);
template std::size_t utf16_sse2<true, false>(const unsigned char*, std::size_t, unsigned char*&);
template std::size_t utf16_sse2<true, true>(const unsigned char*, std::size_t, unsigned char*&);

}  // namespace tsv2csv
