// The 4-byte spread's rare block, under CR LF line ends a block with both
// quotes and CRs that a line feed drops: shared by the SSSE3 and AVX2 kernels,
// and compiled for SSSE3 in each (internal linkage), which both CPUs have.
#pragma once

#include <tmmintrin.h>

#include <cstdint>
#include <cstring>

#include "kernel_byte_loop.h"
#include "kernel_tables.h"
#include "targets_x86.h"

namespace tsv2csv {
namespace {

// CR LF line ends out, a block of kBlock bytes with both quotes and dropped
// CRs and a group of 4 with a tab too: such groups take the byte loop, the
// others their table.
template <unsigned kBlock>
TSV2CSV_SSSE3 __attribute__((noinline)) unsigned char* convert_quotes_and_drops(const unsigned char* block,
                                                                                unsigned tabs, unsigned lfs,
                                                                                unsigned quotes, unsigned drops,
                                                                                unsigned char* out) {
  const __m128i constants = _mm_set1_epi32(static_cast<int>(kQuadConstants));
  for (unsigned g = 0; g < kBlock; g += 4) {
    unsigned q = quotes >> g & 15, d = drops >> g & 15, t = tabs >> g & 15;
    if (q != 0 && d != 0 && t != 0) {
      out = convert_block<true>(block + g, 4, out);
      continue;
    }
    unsigned both = q | d;
    const bool mixed = q != 0 && d != 0;
    unsigned key = (t | both) | ((lfs >> g & 15) | d | (mixed ? 0 : q)) << 4;
    const Spread4& e = (mixed ? kSpread4QuotesDrops : d != 0 ? kSpread4Drops : kSpread4Quotes).entry[key];
    std::uint32_t group;
    std::memcpy(&group, block + g, 4);
    __m128i source = _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(group)), constants);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                     _mm_shuffle_epi8(source, _mm_load_si128(reinterpret_cast<const __m128i*>(e.pattern))));
    out += e.len;
  }
  return out;
}

}  // namespace
}  // namespace tsv2csv
