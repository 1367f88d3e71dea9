// SSE2: UTF-16 to UTF-8, 16 units at a time.  Blocks of units below U+0080
// are narrowed with one pack.  SSE2 has no byte shuffle to compact longer
// characters, so other blocks of BMP characters are written a unit at a time
// here, after one vector test has ruled out the units that need the
// reference: surrogates, and 0x001A where it ends the input.
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kernel.h"
#include "targets_x86.h"

#define SSE2 TSV2CSV_SSE2

namespace tsv2csv {
namespace {

template <bool kBigEndian>
SSE2 inline __m128i load_units(const unsigned char* p) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  return kBigEndian ? _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8)) : v;
}

SSE2 inline bool none(__m128i m) { return _mm_movemask_epi8(m) == 0; }

// 16 BMP characters, none a surrogate, to UTF-8.
template <bool kBigEndian>
SSE2 inline unsigned char* put_bmp(const unsigned char* p, unsigned char* o) {
  for (int k = 0; k < 16; ++k, p += 2) {
    const unsigned c = kBigEndian ? unsigned{p[0]} << 8 | p[1] : unsigned{p[1]} << 8 | p[0];
    if (c < 0x80) {
      *o++ = static_cast<unsigned char>(c);
    } else if (c < 0x800) {
      const std::uint16_t two = static_cast<std::uint16_t>((0xC0 | c >> 6) | (0x80 | (c & 0x3F)) << 8);
      std::memcpy(o, &two, 2);
      o += 2;
    } else {
      const std::uint32_t three = (0xE0 | c >> 12) | (0x80 | (c >> 6 & 0x3F)) << 8 | (0x80 | (c & 0x3F)) << 16;
      std::memcpy(o, &three, 4);
      o += 3;
    }
  }
  return o;
}

}  // namespace

template <bool kBigEndian, bool kCtrlZ>
SSE2 std::size_t utf16_sse2(const unsigned char* in, std::size_t n, unsigned char*& out) {
  const unsigned char* p = in;
  const unsigned char* const last = in + n - kUtf16KernelMinInput;  // n >= the minimum
  unsigned char* o = out;
  const __m128i zero = _mm_setzero_si128();
  for (; p <= last; p += 32) {
    const __m128i a = load_units<kBigEndian>(p), b = load_units<kBigEndian>(p + 16);
    if (kCtrlZ) {
      const __m128i end_mark = _mm_set1_epi16(0x1A);
      if (!none(_mm_or_si128(_mm_cmpeq_epi16(a, end_mark), _mm_cmpeq_epi16(b, end_mark)))) break;
    }
    const __m128i high_bits = _mm_set1_epi16(static_cast<short>(0xFF80));
    if (none(_mm_cmpeq_epi16(_mm_cmpeq_epi16(_mm_and_si128(_mm_or_si128(a, b), high_bits), zero), zero))) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_packus_epi16(a, b));
      o += 16;
      continue;
    }
    const __m128i surrogate_bits = _mm_set1_epi16(static_cast<short>(0xF800));
    const __m128i surrogate = _mm_set1_epi16(static_cast<short>(0xD800));
    if (!none(_mm_or_si128(_mm_cmpeq_epi16(_mm_and_si128(a, surrogate_bits), surrogate),
                           _mm_cmpeq_epi16(_mm_and_si128(b, surrogate_bits), surrogate))))
      break;
    o = put_bmp<kBigEndian>(p, o);
  }
  out = o;
  return static_cast<std::size_t>(p - in);
}

extern const Utf16KernelTable kUtf16Sse2Kernels = TSV2CSV_UTF16_KERNEL_TABLE(utf16_sse2);

}  // namespace tsv2csv
