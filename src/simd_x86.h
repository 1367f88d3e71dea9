// The x86 vector operations that a kernel's algorithm is written over, once
// for both widths: namespace simd_ssse3 holds them on 128-bit vectors, and
// simd_avx2 on 256-bit ones, under the same names.  A kernel's generic body
// uses these names only, and each instruction set's file includes it inside
// its own namespace after `using namespace simd_<set>;`, with
// TSV2CSV_SIMD_TARGET set to that set's target attribute.  Operations that
// work on 16-bit lanes say so (the 16 in their names); shuffles, unpacks and
// packs work within each 128-bit lane, as the instructions do, and
// kLanes128 says how many such lanes a vector has.  Only what some kernel
// uses is here: add an operation at both widths, or not at all.
#pragma once

#include <immintrin.h>

#include <cstdint>

#include "targets_x86.h"

namespace tsv2csv {

namespace simd_ssse3 {

#define SSSE3 TSV2CSV_SSSE3

using Vec = __m128i;
constexpr unsigned kBytes = 16;
constexpr unsigned kLanes128 = 1;

SSSE3 inline Vec load(const void* p) { return _mm_loadu_si128(static_cast<const Vec*>(p)); }
SSSE3 inline Vec load_aligned(const void* p) { return _mm_load_si128(static_cast<const Vec*>(p)); }
SSSE3 inline void store(void* p, Vec v) { _mm_storeu_si128(static_cast<Vec*>(p), v); }
// One 16-byte vector from each of kLanes128 places.
SSSE3 inline Vec load_lanes(const unsigned char* const p[kLanes128]) { return load(p[0]); }
template <unsigned kLane>
SSSE3 inline void store_lane(void* p, Vec v) {
  static_assert(kLane < kLanes128);
  store(p, v);
}
SSSE3 inline Vec zero() { return _mm_setzero_si128(); }
SSSE3 inline Vec and_(Vec a, Vec b) { return _mm_and_si128(a, b); }
SSSE3 inline Vec or_(Vec a, Vec b) { return _mm_or_si128(a, b); }
SSSE3 inline Vec andnot(Vec a, Vec b) { return _mm_andnot_si128(a, b); }  // ~a & b
// Where mask is set, b; elsewhere a.  The mask is a compare result.
SSSE3 inline Vec blend(Vec a, Vec b, Vec mask) {
  return _mm_or_si128(_mm_andnot_si128(mask, a), _mm_and_si128(mask, b));
}
template <int kBits>
SSSE3 inline Vec shl16(Vec v) {
  return _mm_slli_epi16(v, kBits);
}
template <int kBits>
SSSE3 inline Vec shr16(Vec v) {
  return _mm_srli_epi16(v, kBits);
}
SSSE3 inline Vec cmpeq16(Vec a, Vec b) { return _mm_cmpeq_epi16(a, b); }
SSSE3 inline Vec cmpgt16(Vec a, Vec b) { return _mm_cmpgt_epi16(a, b); }  // signed
SSSE3 inline Vec unpacklo16(Vec a, Vec b) { return _mm_unpacklo_epi16(a, b); }
SSSE3 inline Vec unpackhi16(Vec a, Vec b) { return _mm_unpackhi_epi16(a, b); }
SSSE3 inline Vec swap_bytes16(Vec v) { return _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8)); }
// The 16-bit lanes of a and then of b, each saturated to a byte.
SSSE3 inline Vec narrow16(Vec a, Vec b) { return _mm_packus_epi16(a, b); }
// Within each 128-bit lane, the lane's 16-bit lanes of a and then of b, each
// saturated to a signed byte: a compare result to one byte a lane.
SSSE3 inline Vec packs16(Vec a, Vec b) { return _mm_packs_epi16(a, b); }
SSSE3 inline Vec shuffle(Vec v, Vec index) { return _mm_shuffle_epi8(v, index); }
// A bit a byte, byte 0 in bit 0.
SSSE3 inline std::uint32_t movemask(Vec v) { return static_cast<std::uint32_t>(_mm_movemask_epi8(v)); }
SSSE3 inline bool is_zero(Vec v) { return _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())) == 0xFFFF; }
// Whether a & b is zero.
SSSE3 inline bool none_and(Vec a, Vec b) { return is_zero(_mm_and_si128(a, b)); }
// Whether a compare result holds a match.
SSSE3 inline bool any(Vec m) { return _mm_movemask_epi8(m) != 0; }

#undef SSSE3

}  // namespace simd_ssse3

namespace simd_avx2 {

#define AVX2 TSV2CSV_AVX2

using Vec = __m256i;
constexpr unsigned kBytes = 32;
constexpr unsigned kLanes128 = 2;

AVX2 inline Vec load(const void* p) { return _mm256_loadu_si256(static_cast<const Vec*>(p)); }
AVX2 inline Vec load_aligned(const void* p) { return _mm256_load_si256(static_cast<const Vec*>(p)); }
AVX2 inline void store(void* p, Vec v) { _mm256_storeu_si256(static_cast<Vec*>(p), v); }
AVX2 inline Vec load_lanes(const unsigned char* const p[kLanes128]) {
  return _mm256_set_m128i(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p[1])),
                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(p[0])));
}
template <unsigned kLane>
AVX2 inline void store_lane(void* p, Vec v) {
  static_assert(kLane < kLanes128);
  _mm_storeu_si128(static_cast<__m128i*>(p),
                   kLane == 0 ? _mm256_castsi256_si128(v) : _mm256_extracti128_si256(v, kLane));
}
AVX2 inline Vec zero() { return _mm256_setzero_si256(); }
AVX2 inline Vec and_(Vec a, Vec b) { return _mm256_and_si256(a, b); }
AVX2 inline Vec or_(Vec a, Vec b) { return _mm256_or_si256(a, b); }
AVX2 inline Vec andnot(Vec a, Vec b) { return _mm256_andnot_si256(a, b); }
AVX2 inline Vec blend(Vec a, Vec b, Vec mask) { return _mm256_blendv_epi8(a, b, mask); }
template <int kBits>
AVX2 inline Vec shl16(Vec v) {
  return _mm256_slli_epi16(v, kBits);
}
template <int kBits>
AVX2 inline Vec shr16(Vec v) {
  return _mm256_srli_epi16(v, kBits);
}
AVX2 inline Vec cmpeq16(Vec a, Vec b) { return _mm256_cmpeq_epi16(a, b); }
AVX2 inline Vec cmpgt16(Vec a, Vec b) { return _mm256_cmpgt_epi16(a, b); }
AVX2 inline Vec unpacklo16(Vec a, Vec b) { return _mm256_unpacklo_epi16(a, b); }
AVX2 inline Vec unpackhi16(Vec a, Vec b) { return _mm256_unpackhi_epi16(a, b); }
AVX2 inline Vec swap_bytes16(Vec v) {
  const Vec swap = _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14, 1, 0, 3, 2, 5, 4, 7, 6, 9, 8,
                                    11, 10, 13, 12, 15, 14);
  return _mm256_shuffle_epi8(v, swap);
}
// The pack works within 128-bit lanes; the permute puts a's bytes first.
AVX2 inline Vec narrow16(Vec a, Vec b) { return _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8); }
AVX2 inline Vec packs16(Vec a, Vec b) { return _mm256_packs_epi16(a, b); }
AVX2 inline Vec shuffle(Vec v, Vec index) { return _mm256_shuffle_epi8(v, index); }
AVX2 inline std::uint32_t movemask(Vec v) { return static_cast<std::uint32_t>(_mm256_movemask_epi8(v)); }
AVX2 inline bool is_zero(Vec v) { return _mm256_testz_si256(v, v); }
AVX2 inline bool none_and(Vec a, Vec b) { return _mm256_testz_si256(a, b); }
AVX2 inline bool any(Vec m) { return !_mm256_testz_si256(m, m); }

#undef AVX2

}  // namespace simd_avx2

}  // namespace tsv2csv
