// The quoted kernel on SSE2 (and so on SSSE3 CPUs: it needs no byte
// shuffle): a 64-byte block as four vectors.
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "kernel.h"
#include "targets_x86.h"

#define QUOTED_TARGET TSV2CSV_SSE2
#include "quoted_blocks.h"

namespace tsv2csv {

namespace {

struct Sse2 {
  static QUOTED_TARGET __m128i load(const unsigned char* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  }
  static QUOTED_TARGET std::uint64_t bits(__m128i m0, __m128i m1, __m128i m2, __m128i m3) {
    const auto lo = static_cast<std::uint32_t>(_mm_movemask_epi8(m0)) |
                    static_cast<std::uint32_t>(_mm_movemask_epi8(m1)) << 16;
    const auto hi = static_cast<std::uint32_t>(_mm_movemask_epi8(m2)) |
                    static_cast<std::uint32_t>(_mm_movemask_epi8(m3)) << 16;
    return lo | std::uint64_t{hi} << 32;
  }
  static QUOTED_TARGET __m128i eq(__m128i v, char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); }
  static QUOTED_TARGET std::uint64_t equal64(const unsigned char* p, unsigned char c) {
    const auto k = static_cast<char>(c);
    return bits(eq(load(p), k), eq(load(p + 16), k), eq(load(p + 32), k), eq(load(p + 48), k));
  }
  static QUOTED_TARGET unsigned equal16(const unsigned char* p, unsigned char c) {
    return static_cast<unsigned>(_mm_movemask_epi8(eq(load(p), static_cast<char>(c))));
  }
  static QUOTED_TARGET BlockMasks classify(const unsigned char* p) {
    const __m128i v[4] = {load(p), load(p + 16), load(p + 32), load(p + 48)};
    __m128i lf[4], cr[4], sep[4];
    for (int k = 0; k < 4; ++k) {
      lf[k] = eq(v[k], '\n');
      cr[k] = eq(v[k], '\r');
      sep[k] = _mm_or_si128(_mm_or_si128(lf[k], cr[k]), eq(v[k], '\t'));
    }
    BlockMasks m;
    m.quote = bits(eq(v[0], '"'), eq(v[1], '"'), eq(v[2], '"'), eq(v[3], '"'));
    m.sep = bits(sep[0], sep[1], sep[2], sep[3]);
    m.lf = bits(lf[0], lf[1], lf[2], lf[3]);
    m.cr = bits(cr[0], cr[1], cr[2], cr[3]);
    m.ctrl_z = bits(eq(v[0], 0x1A), eq(v[1], 0x1A), eq(v[2], 0x1A), eq(v[3], 0x1A));
    return m;
  }
  static QUOTED_TARGET void store_commas(const unsigned char* p, unsigned char* out) {
    for (int k = 0; k < 64; k += 16) {
      const __m128i v = load(p + k);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k),
                       _mm_xor_si128(v, _mm_and_si128(eq(v, '\t'), _mm_set1_epi8('\t' ^ ','))));
    }
  }
  // n a multiple of 16; byte counters summed before they can wrap.
  static constexpr std::size_t kCountBlock = 16;
  static QUOTED_TARGET std::uint64_t count_blocks(const unsigned char* p, std::size_t n) {
    __m128i total = _mm_setzero_si128();
    for (std::size_t i = 0; i < n;) {
      __m128i counts = _mm_setzero_si128();
      for (std::size_t end = i + 255 * 16 < n ? i + 255 * 16 : n; i < end; i += 16)
        counts = _mm_sub_epi8(counts, eq(load(p + i), '\n'));
      total = _mm_add_epi64(total, _mm_sad_epu8(counts, _mm_setzero_si128()));
    }
    alignas(16) std::uint64_t lanes[2];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), total);
    return lanes[0] + lanes[1];
  }
};

}  // namespace

template <bool kCrlf, bool kCtrlZ>
QUOTED_TARGET std::size_t quoted_sse2(const unsigned char* in, std::size_t n, unsigned char*& out, QuotedScan& scan) {
  return convert_quoted_blocks<Sse2, kCrlf, kCtrlZ>(in, n, out, scan);
}

QUOTED_TARGET std::uint64_t count_lines_sse2(const unsigned char* in, std::size_t n) {
  return count_line_feeds<Sse2>(in, n);
}

QUOTED_TARGET const unsigned char* find_sse2(const unsigned char* p, const unsigned char* end, unsigned char c) {
  return find_byte<Sse2>(p, end, c);
}

QUOTED_TARGET const unsigned char* find_twice_sse2(const unsigned char* p, const unsigned char* end, unsigned char c) {
  return find_byte_twice<Sse2>(p, end, c);
}

extern const QuotedKernelTable kQuotedSse2Kernels =
    TSV2CSV_QUOTED_KERNEL_TABLE(quoted_sse2, count_lines_sse2, find_sse2, find_twice_sse2);

}  // namespace tsv2csv
