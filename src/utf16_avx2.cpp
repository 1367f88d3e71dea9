// AVX2: UTF-16 to UTF-8, 16 units at a time.  Blocks of units below U+0080
// are narrowed with one pack (32 units when both halves are); other blocks
// of BMP characters build each character's UTF-8 in a 4-byte lane and
// compact four lanes at a time with one shuffle (utf16_tables.h).  Blocks
// with surrogates, and the end mark where it ends the input, are left to the
// reference.
#include <immintrin.h>

#include <cstddef>

#include "utf16.h"
#include "utf16_tables.h"

#define AVX2 __attribute__((target("avx2,bmi,bmi2,popcnt")))

namespace tsv2csv {
namespace {

AVX2 inline __m256i load32(const unsigned char* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
AVX2 inline void store16(unsigned char* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
AVX2 inline __m128i load16(const unsigned char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
AVX2 inline __m256i splat(short u) { return _mm256_set1_epi16(u); }

template <bool kBigEndian>
AVX2 inline __m256i load_units(const unsigned char* p) {
  const __m256i v = load32(p);
  if (!kBigEndian) return v;
  const __m256i swap = _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14, 1, 0, 3, 2, 5, 4, 7, 6,
                                        9, 8, 11, 10, 13, 12, 15, 14);
  return _mm256_shuffle_epi8(v, swap);
}

// Units that the reference must take: surrogates, and 0x001A where it ends
// the input.
AVX2 inline __m256i surrogates(__m256i v) {
  return _mm256_cmpeq_epi16(_mm256_and_si256(v, splat(static_cast<short>(0xF800))), splat(static_cast<short>(0xD800)));
}
AVX2 inline __m256i end_marks(__m256i v) { return _mm256_cmpeq_epi16(v, splat(0x1A)); }
AVX2 inline bool any(__m256i m) { return !_mm256_testz_si256(m, m); }

AVX2 inline bool all_ascii(__m256i v) { return _mm256_testz_si256(v, splat(static_cast<short>(0xFF80))); }

// 16 BMP characters, none a surrogate, to UTF-8.
AVX2 inline unsigned char* put_bmp(__m256i v, unsigned char* o) {
  const __m256i ge80 = _mm256_cmpeq_epi16(_mm256_max_epu16(v, splat(0x80)), v);
  const __m256i ge800 = _mm256_cmpeq_epi16(_mm256_max_epu16(v, splat(0x800)), v);
  const __m256i last = _mm256_or_si256(_mm256_and_si256(v, splat(0x3F)), splat(0x80));
  const __m256i shr6 = _mm256_srli_epi16(v, 6);
  // Bytes 0 and 1 of each character's UTF-8 in one unit, byte 2 in another.
  const __m256i two = _mm256_or_si256(_mm256_or_si256(shr6, splat(0xC0)), _mm256_slli_epi16(last, 8));
  const __m256i mid = _mm256_or_si256(_mm256_and_si256(shr6, splat(0x3F)), splat(0x80));
  const __m256i three = _mm256_or_si256(_mm256_or_si256(_mm256_srli_epi16(v, 12), splat(0xE0)), _mm256_slli_epi16(mid, 8));
  const __m256i head = _mm256_blendv_epi8(_mm256_blendv_epi8(v, two, ge80), three, ge800);
  const __m256i lanes_lo = _mm256_unpacklo_epi16(head, last);  // characters 0-3 and 8-11
  const __m256i lanes_hi = _mm256_unpackhi_epi16(head, last);  // 4-7 and 12-15
  // Two bits a character: bit 0 from ge80, bit 1 from ge800.
  const __m256i low_byte = splat(0x00FF);
  const unsigned keys = static_cast<unsigned>(
      _mm256_movemask_epi8(_mm256_or_si256(_mm256_and_si256(ge80, low_byte), _mm256_andnot_si256(low_byte, ge800))));
  const unsigned k0 = keys & 0xFF, k1 = keys >> 8 & 0xFF, k2 = keys >> 16 & 0xFF, k3 = keys >> 24;
  const Utf8Compaction& t = kUtf8Compaction;
  const __m256i lo = _mm256_shuffle_epi8(
      lanes_lo, _mm256_set_m128i(load16(t.shuffle[k2].data()), load16(t.shuffle[k0].data())));
  const __m256i hi = _mm256_shuffle_epi8(
      lanes_hi, _mm256_set_m128i(load16(t.shuffle[k3].data()), load16(t.shuffle[k1].data())));
  store16(o, _mm256_castsi256_si128(lo));
  o += t.len[k0];
  store16(o, _mm256_castsi256_si128(hi));
  o += t.len[k1];
  store16(o, _mm256_extracti128_si256(lo, 1));
  o += t.len[k2];
  store16(o, _mm256_extracti128_si256(hi, 1));
  return o + t.len[k3];
}

// 16 units below U+0080 and 16 more to 32 bytes.
AVX2 inline __m256i narrow(__m256i a, __m256i b) {
  return _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8);  // packs within 128-bit lanes
}

}  // namespace

template <bool kBigEndian, bool kCtrlZ>
AVX2 std::size_t utf16_avx2(const unsigned char* in, std::size_t n, unsigned char*& out) {
  const unsigned char* p = in;
  const unsigned char* const last = in + n - kUtf16KernelMinInput;  // n >= the minimum
  unsigned char* o = out;
  while (p <= last) {
    const __m256i a = load_units<kBigEndian>(p), b = load_units<kBigEndian>(p + 32);
    if (all_ascii(_mm256_or_si256(a, b)) && !(kCtrlZ && any(_mm256_or_si256(end_marks(a), end_marks(b))))) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), narrow(a, b));
      o += 32;
      p += 64;
      continue;
    }
    if (any(kCtrlZ ? _mm256_or_si256(surrogates(a), end_marks(a)) : surrogates(a))) break;
    if (all_ascii(a)) {
      store16(o, _mm256_castsi256_si128(narrow(a, a)));
      o += 16;
    } else {
      o = put_bmp(a, o);
    }
    p += 32;
  }
  out = o;
  return static_cast<std::size_t>(p - in);
}

template std::size_t utf16_avx2<false, false>(const unsigned char*, std::size_t, unsigned char*&);
template std::size_t utf16_avx2<false, true>(const unsigned char*, std::size_t, unsigned char*&);
template std::size_t utf16_avx2<true, false>(const unsigned char*, std::size_t, unsigned char*&);
template std::size_t utf16_avx2<true, true>(const unsigned char*, std::size_t, unsigned char*&);

}  // namespace tsv2csv
