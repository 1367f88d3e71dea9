// The quoted kernel's layer of 16-byte x86 vectors: a 64-byte block as four
// of them.  SSE2 has no byte shuffle, so only SSSE3 (kShuffle) doubles many
// quotes of an unquoted field by one.  The file that includes this defines
// QUOTED_TARGET and includes quoted_blocks.h first.
#pragma once

#include <tmmintrin.h>

#include <cstddef>
#include <cstdint>

#include "kernel_tables.h"

namespace tsv2csv {
namespace {

template <bool kShuffle>
struct Sse {
  struct Block {
    __m128i v[4];
  };
  static QUOTED_TARGET __m128i load16(const unsigned char* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  }
  static QUOTED_TARGET Block load(const unsigned char* p) {
    return {{load16(p), load16(p + 16), load16(p + 32), load16(p + 48)}};
  }
  static QUOTED_TARGET __m128i eq(__m128i v, char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); }
  static QUOTED_TARGET std::uint64_t equal(const Block& b, unsigned char c) {
    const auto k = static_cast<char>(c);
    const auto lo = static_cast<std::uint32_t>(_mm_movemask_epi8(eq(b.v[0], k))) |
                    static_cast<std::uint32_t>(_mm_movemask_epi8(eq(b.v[1], k))) << 16;
    const auto hi = static_cast<std::uint32_t>(_mm_movemask_epi8(eq(b.v[2], k))) |
                    static_cast<std::uint32_t>(_mm_movemask_epi8(eq(b.v[3], k))) << 16;
    return lo | std::uint64_t{hi} << 32;
  }
  static QUOTED_TARGET void copy(const unsigned char* p, unsigned char* out) {
    for (int k = 0; k < 64; k += 16) {
      const __m128i v = load16(p + k);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k),
                       _mm_xor_si128(v, _mm_and_si128(eq(v, '\t'), _mm_set1_epi8('\t' ^ ','))));
    }
  }
  static constexpr bool kSpreadsQuotes = kShuffle;
  // Each 8 bytes in the low half of a register whose high half is quotes,
  // shuffled by their entry of the quotes table (at most 16 bytes out).
  static QUOTED_TARGET void spread_quotes(const unsigned char* p, std::uint64_t mask, unsigned len,
                                          unsigned char* out) {
    if constexpr (kShuffle) {
      const __m128i quotes = _mm_set1_epi8('"');
      for (unsigned g = 0; g < len; g += 16) {
        __m128i v = load16(p + g);
        v = _mm_xor_si128(v, _mm_and_si128(eq(v, '\t'), _mm_set1_epi8('\t' ^ ',')));
        const Spread8& lo = kDoubleQuotes.entry[mask >> g & 0xFF];
        const Spread8& hi = kDoubleQuotes.entry[mask >> (g + 8) & 0xFF];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                         _mm_shuffle_epi8(_mm_unpacklo_epi64(v, quotes),
                                          _mm_load_si128(reinterpret_cast<const __m128i*>(lo.pattern))));
        out += lo.len;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                         _mm_shuffle_epi8(_mm_unpackhi_epi64(v, quotes),
                                          _mm_load_si128(reinterpret_cast<const __m128i*>(hi.pattern))));
        out += hi.len;
      }
    }
  }
  // n a multiple of 16; byte counters summed before they can wrap.
  static constexpr std::size_t kCountBlock = 16;
  static QUOTED_TARGET std::uint64_t count_blocks(const unsigned char* p, std::size_t n) {
    __m128i total = _mm_setzero_si128();
    for (std::size_t i = 0; i < n;) {
      __m128i counts = _mm_setzero_si128();
      for (std::size_t end = i + 255 * 16 < n ? i + 255 * 16 : n; i < end; i += 16)
        counts = _mm_sub_epi8(counts, eq(load16(p + i), '\n'));
      total = _mm_add_epi64(total, _mm_sad_epu8(counts, _mm_setzero_si128()));
    }
    alignas(16) std::uint64_t lanes[2];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), total);
    return lanes[0] + lanes[1];
  }
};

}  // namespace
}  // namespace tsv2csv
