// SSSE3: UTF-16 to UTF-8, the AVX2 kernel's blocks on 16-byte vectors.
// Blocks of units below U+0080 are narrowed with one pack; blocks below
// U+0800 build each character's UTF-8 in a 2-byte lane and compact eight
// lanes with one shuffle; other blocks of BMP characters use 4-byte lanes,
// four to a shuffle (utf16_tables.h).  Blocks with surrogates, and the end
// mark where it ends the input, are left to the reference.  SSSE3 has no
// unsigned compare or byte blend of 16-bit lanes, so both are built from
// masks.
#include <tmmintrin.h>

#include <cstddef>
#include <cstdint>

#include "kernel.h"
#include "targets_x86.h"
#include "utf16_tables.h"

#define SSSE3 TSV2CSV_SSSE3

namespace tsv2csv {
namespace {

using Units = Utf16Constants<8>;
inline const Units* units() { return utf16_constants<8>(); }

SSSE3 inline __m128i vec(const std::uint16_t* p) { return _mm_load_si128(reinterpret_cast<const __m128i*>(p)); }
SSSE3 inline __m128i load16(const unsigned char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
SSSE3 inline void store16(unsigned char* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
SSSE3 inline bool any(__m128i m) { return _mm_movemask_epi8(m) != 0; }
// Units with any of the mask's bits: a compare result.
SSSE3 inline __m128i has_bits(__m128i v, const std::uint16_t* mask) {
  return _mm_xor_si128(_mm_cmpeq_epi16(_mm_and_si128(v, vec(mask)), _mm_setzero_si128()), _mm_set1_epi32(-1));
}
SSSE3 inline bool none(__m128i v, const std::uint16_t* mask) {
  return _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(v, vec(mask)), _mm_setzero_si128())) == 0xFFFF;
}
SSSE3 inline __m128i blend(__m128i a, __m128i b, __m128i mask) {
  return _mm_or_si128(_mm_andnot_si128(mask, a), _mm_and_si128(mask, b));
}

template <bool kBigEndian>
SSSE3 inline __m128i load_units(const unsigned char* p) {
  const __m128i v = load16(p);
  return kBigEndian ? _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8)) : v;
}

// 8 characters below U+0800 to UTF-8.
SSSE3 inline unsigned char* put_two(__m128i v, const Units* u, unsigned char* o) {
  const __m128i two =
      _mm_or_si128(_mm_or_si128(_mm_and_si128(_mm_slli_epi16(v, 8), vec(u->low6)), _mm_srli_epi16(v, 6)), vec(u->c0));
  const __m128i ge80 = _mm_cmpgt_epi16(v, vec(u->x7f));  // no unit here is negative as a signed one
  const auto key = static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(ge80, _mm_setzero_si128()))) & 0xFF;
  const Utf8Compaction2& t = kUtf8Compaction2;
  store16(o, _mm_shuffle_epi8(blend(v, two, ge80), load16(t.shuffle[key].data())));
  return o + t.len[key];
}

// 8 BMP characters, none a surrogate, to UTF-8.
SSSE3 inline unsigned char* put_bmp(__m128i v, const Units* u, unsigned char* o) {
  const __m128i ge80 = has_bits(v, u->below80), ge800 = has_bits(v, u->below800);
  // Bytes 0 and 1 of each character's UTF-8 in one unit, byte 2 in another.
  const __m128i shr6 = _mm_srli_epi16(v, 6);
  const __m128i two = _mm_or_si128(_mm_or_si128(_mm_and_si128(_mm_slli_epi16(v, 8), vec(u->low6)), shr6), vec(u->c0));
  const __m128i three = _mm_or_si128(
      _mm_or_si128(_mm_and_si128(_mm_slli_epi16(shr6, 8), vec(u->low6)), _mm_srli_epi16(v, 12)), vec(u->e0));
  const __m128i last = _mm_or_si128(_mm_and_si128(v, vec(u->low6_bits)), vec(u->cont));
  const __m128i head = blend(blend(v, two, ge80), three, ge800);
  // Two bits a character: bit 0 from ge80, bit 1 from ge800.
  const __m128i low_byte = vec(u->low_byte);
  const auto keys = static_cast<unsigned>(
      _mm_movemask_epi8(_mm_or_si128(_mm_and_si128(ge80, low_byte), _mm_andnot_si128(low_byte, ge800))));
  const unsigned k0 = keys & 0xFF, k1 = keys >> 8;
  const Utf8Compaction& t = kUtf8Compaction;
  store16(o, _mm_shuffle_epi8(_mm_unpacklo_epi16(head, last), load16(t.shuffle[k0].data())));
  o += t.len[k0];
  store16(o, _mm_shuffle_epi8(_mm_unpackhi_epi16(head, last), load16(t.shuffle[k1].data())));
  return o + t.len[k1];
}

// 8 units to UTF-8; nullptr, with nothing written, where a unit is one the
// reference must take: a surrogate, or 0x001A where it ends the input.
template <bool kCtrlZ>
SSSE3 inline unsigned char* put_block(__m128i v, const Units* u, unsigned char* o) {
  const bool end_mark = kCtrlZ && any(_mm_cmpeq_epi16(v, vec(u->ctrl_z)));
  if (none(v, u->below80)) {
    if (end_mark) return nullptr;
    store16(o, _mm_packus_epi16(v, v));
    return o + 8;
  }
  if (none(v, u->below800)) return end_mark ? nullptr : put_two(v, u, o);
  if (end_mark || any(_mm_cmpeq_epi16(_mm_and_si128(v, vec(u->surrogate_bits)), vec(u->surrogate)))) return nullptr;
  return put_bmp(v, u, o);
}

}  // namespace

template <bool kBigEndian, bool kCtrlZ>
SSSE3 std::size_t utf16_ssse3(const unsigned char* in, std::size_t n, unsigned char*& out) {
  const Units* u = units();
  const unsigned char* p = in;
  const unsigned char* const last = in + n - kUtf16KernelMinInput;  // n >= the minimum
  unsigned char* o = out;
  while (p <= last) {
    const __m128i a = load_units<kBigEndian>(p), b = load_units<kBigEndian>(p + 16);
    if (none(_mm_or_si128(a, b), u->below80) &&
        !(kCtrlZ && any(_mm_or_si128(_mm_cmpeq_epi16(a, vec(u->ctrl_z)), _mm_cmpeq_epi16(b, vec(u->ctrl_z)))))) {
      store16(o, _mm_packus_epi16(a, b));
      o += 16;
      p += 32;
      continue;
    }
    unsigned char* next = put_block<kCtrlZ>(a, u, o);
    if (next == nullptr) break;
    p += 16;
    o = put_block<kCtrlZ>(b, u, next);
    if (o == nullptr) {
      o = next;
      break;
    }
    p += 16;
  }
  out = o;
  return static_cast<std::size_t>(p - in);
}

extern const Utf16KernelTable kUtf16Ssse3Kernels = TSV2CSV_UTF16_KERNEL_TABLE(utf16_ssse3);

}  // namespace tsv2csv
