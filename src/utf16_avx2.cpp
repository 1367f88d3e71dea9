// AVX2: UTF-16 to UTF-8, 16 units at a time.  Blocks of units below U+0080
// are narrowed with one pack (32 units when both halves are); blocks below
// U+0800 build each character's UTF-8 in a 2-byte lane and compact eight
// lanes with one shuffle; other blocks of BMP characters use 4-byte lanes,
// four to a shuffle (utf16_tables.h).  Blocks with surrogates, and the end
// mark where it ends the input, are left to the reference.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "kernel.h"
#include "targets_x86.h"
#include "utf16_tables.h"

#define AVX2 TSV2CSV_AVX2

namespace tsv2csv {
namespace {

using Units = Utf16Constants<16>;
inline const Units* units() { return utf16_constants<16>(); }

AVX2 inline __m256i vec(const std::uint16_t* p) { return _mm256_load_si256(reinterpret_cast<const __m256i*>(p)); }
AVX2 inline __m128i load16(const unsigned char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
AVX2 inline void store16(unsigned char* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
AVX2 inline bool none(__m256i v, const std::uint16_t* mask) { return _mm256_testz_si256(v, vec(mask)); }
AVX2 inline bool any(__m256i m) { return !_mm256_testz_si256(m, m); }

template <bool kBigEndian>
AVX2 inline __m256i load_units(const unsigned char* p) {
  const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  if (!kBigEndian) return v;
  const __m256i swap = _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14, 1, 0, 3, 2, 5, 4, 7, 6,
                                        9, 8, 11, 10, 13, 12, 15, 14);
  return _mm256_shuffle_epi8(v, swap);
}

// 16 units below U+0080 and 16 more to 32 bytes.
AVX2 inline __m256i narrow(__m256i a, __m256i b) {
  return _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8);  // packs within 128-bit lanes
}

// 16 characters below U+0800 to UTF-8.
AVX2 inline unsigned char* put_two(__m256i v, const Units* u, unsigned char* o) {
  const __m256i two = _mm256_or_si256(_mm256_or_si256(_mm256_and_si256(_mm256_slli_epi16(v, 8), vec(u->low6)),
                                                      _mm256_srli_epi16(v, 6)),
                                      vec(u->c0));
  const __m256i ge80 = _mm256_cmpgt_epi16(v, vec(u->x7f));  // no unit here is negative as a signed one
  const __m256i lanes = _mm256_blendv_epi8(v, two, ge80);
  // A bit a character: bits 0-7 and 16-23, a byte of keys per 128-bit lane.
  const auto keys = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_packs_epi16(ge80, _mm256_setzero_si256())));
  const unsigned k0 = keys & 0xFF, k1 = keys >> 16 & 0xFF;
  const Utf8Compaction2& t = kUtf8Compaction2;
  const __m256i packed =
      _mm256_shuffle_epi8(lanes, _mm256_set_m128i(load16(t.shuffle[k1].data()), load16(t.shuffle[k0].data())));
  store16(o, _mm256_castsi256_si128(packed));
  o += t.len[k0];
  store16(o, _mm256_extracti128_si256(packed, 1));
  return o + t.len[k1];
}

// 16 BMP characters, none a surrogate, to UTF-8.
AVX2 inline unsigned char* put_bmp(__m256i v, const Units* u, unsigned char* o) {
  const __m256i ge80 = _mm256_cmpeq_epi16(_mm256_max_epu16(v, vec(u->x80)), v);
  const __m256i ge800 = _mm256_cmpeq_epi16(_mm256_max_epu16(v, vec(u->x800)), v);
  // Bytes 0 and 1 of each character's UTF-8 in one unit, byte 2 in another.
  const __m256i shl8 = _mm256_slli_epi16(v, 8), shr6 = _mm256_srli_epi16(v, 6);
  const __m256i two = _mm256_or_si256(_mm256_or_si256(_mm256_and_si256(shl8, vec(u->low6)), shr6), vec(u->c0));
  const __m256i three = _mm256_or_si256(
      _mm256_or_si256(_mm256_and_si256(_mm256_slli_epi16(shr6, 8), vec(u->low6)), _mm256_srli_epi16(v, 12)),
      vec(u->e0));
  const __m256i last = _mm256_or_si256(_mm256_and_si256(v, vec(u->low6_bits)), vec(u->cont));
  const __m256i head = _mm256_blendv_epi8(_mm256_blendv_epi8(v, two, ge80), three, ge800);
  const __m256i lanes_lo = _mm256_unpacklo_epi16(head, last);  // characters 0-3 and 8-11
  const __m256i lanes_hi = _mm256_unpackhi_epi16(head, last);  // 4-7 and 12-15
  // Two bits a character: bit 0 from ge80, bit 1 from ge800.
  const __m256i low_byte = vec(u->low_byte);
  const auto keys = static_cast<unsigned>(
      _mm256_movemask_epi8(_mm256_or_si256(_mm256_and_si256(ge80, low_byte), _mm256_andnot_si256(low_byte, ge800))));
  const unsigned k0 = keys & 0xFF, k1 = keys >> 8 & 0xFF, k2 = keys >> 16 & 0xFF, k3 = keys >> 24;
  const Utf8Compaction& t = kUtf8Compaction;
  const __m256i lo =
      _mm256_shuffle_epi8(lanes_lo, _mm256_set_m128i(load16(t.shuffle[k2].data()), load16(t.shuffle[k0].data())));
  const __m256i hi =
      _mm256_shuffle_epi8(lanes_hi, _mm256_set_m128i(load16(t.shuffle[k3].data()), load16(t.shuffle[k1].data())));
  store16(o, _mm256_castsi256_si128(lo));
  o += t.len[k0];
  store16(o, _mm256_castsi256_si128(hi));
  o += t.len[k1];
  store16(o, _mm256_extracti128_si256(lo, 1));
  o += t.len[k2];
  store16(o, _mm256_extracti128_si256(hi, 1));
  return o + t.len[k3];
}

// 16 units to UTF-8; nullptr, with nothing written, where a unit is one the
// reference must take: a surrogate, or 0x001A where it ends the input.
template <bool kCtrlZ>
AVX2 inline unsigned char* put_block(__m256i v, const Units* u, unsigned char* o) {
  const bool end_mark = kCtrlZ && any(_mm256_cmpeq_epi16(v, vec(u->ctrl_z)));
  if (none(v, u->below80)) {
    if (end_mark) return nullptr;
    store16(o, _mm256_castsi256_si128(narrow(v, v)));
    return o + 16;
  }
  if (none(v, u->below800)) return end_mark ? nullptr : put_two(v, u, o);
  if (end_mark || any(_mm256_cmpeq_epi16(_mm256_and_si256(v, vec(u->surrogate_bits)), vec(u->surrogate))))
    return nullptr;
  return put_bmp(v, u, o);
}

}  // namespace

template <bool kBigEndian, bool kCtrlZ>
AVX2 std::size_t utf16_avx2(const unsigned char* in, std::size_t n, unsigned char*& out) {
  const Units* u = units();
  const unsigned char* p = in;
  const unsigned char* const last = in + n - kUtf16KernelMinInput;  // n >= the minimum
  unsigned char* o = out;
  while (p <= last) {
    const __m256i a = load_units<kBigEndian>(p), b = load_units<kBigEndian>(p + 32);
    if (none(_mm256_or_si256(a, b), u->below80) &&
        !(kCtrlZ && any(_mm256_or_si256(_mm256_cmpeq_epi16(a, vec(u->ctrl_z)), _mm256_cmpeq_epi16(b, vec(u->ctrl_z)))))) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), narrow(a, b));
      o += 32;
      p += 64;
      continue;
    }
    unsigned char* next = put_block<kCtrlZ>(a, u, o);
    if (next == nullptr) break;
    p += 32;
    o = put_block<kCtrlZ>(b, u, next);
    if (o == nullptr) {
      o = next;
      break;
    }
    p += 32;
  }
  out = o;
  return static_cast<std::size_t>(p - in);
}

extern const Utf16KernelTable kUtf16Avx2Kernels = TSV2CSV_UTF16_KERNEL_TABLE(utf16_avx2);

}  // namespace tsv2csv
