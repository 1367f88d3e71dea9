// AVX2: classify 32 bytes at a time.  Blocks whose only special bytes are tabs
// and line feeds (most blocks of real data) are spread 8 bytes at a time by a
// shuffle pattern looked up by their tab/LF mask, which costs the same at any
// density; blocks with quotes copy the runs between special bytes, and blocks
// with CRs or dense quotes go to the byte loop.
#include <immintrin.h>

#include "kernel.h"
#include "kernel_block.h"

namespace tsv2csv {

namespace {

// For each 8-bit mask of separators in an 8-byte group: the shuffle that
// spreads the group (in bytes 0-7 of a register whose bytes 8-15 are quotes)
// into its output, each separator becoming quote, separator, quote.  Tabs are
// replaced by commas before the shuffle, line feeds stay.
struct SpreadTable {
  alignas(32) unsigned char pattern[256][32]{};
  unsigned char len[256]{};
};

constexpr SpreadTable make_spread_table() {
  SpreadTable t;
  for (unsigned mask = 0; mask < 256; ++mask) {
    unsigned k = 0;
    for (unsigned char j = 0; j < 8; ++j) {
      if ((mask >> j & 1) != 0) t.pattern[mask][k++] = 8;
      t.pattern[mask][k++] = j;
      if ((mask >> j & 1) != 0) t.pattern[mask][k++] = 8;
    }
    t.len[mask] = static_cast<unsigned char>(k);
    while (k < 32) t.pattern[mask][k++] = 0x80;
  }
  return t;
}

constexpr SpreadTable kSpread = make_spread_table();

__attribute__((target("avx2"))) inline unsigned char* spread(__m128i group, unsigned mask, unsigned char* out) {
  const __m128i* pattern = reinterpret_cast<const __m128i*>(kSpread.pattern[mask]);
  __m128i* dst = reinterpret_cast<__m128i*>(out);
  _mm_storeu_si128(dst, _mm_shuffle_epi8(group, _mm_load_si128(pattern)));
  _mm_storeu_si128(dst + 1, _mm_shuffle_epi8(group, _mm_load_si128(pattern + 1)));
  return out + kSpread.len[mask];
}

__attribute__((target("avx2"))) inline __m256i load32(const unsigned char* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
__attribute__((target("avx2"))) inline void store32(unsigned char* p, __m256i v) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

// As in the SSE2 kernel, 32 bytes wide; reads up to block[63].
__attribute__((target("avx2,bmi"))) inline unsigned char* copy_runs(const unsigned char* block, unsigned mask,
                                                                    unsigned char* out) {
  unsigned last = 0;
  while (mask != 0) {
    unsigned pos = static_cast<unsigned>(__builtin_ctz(mask));
    store32(out, load32(block + last));
    out += pos - last;
    std::memcpy(out, &kByteTable.word[block[pos]], 4);
    out += kByteTable.len[block[pos]];
    last = pos + 1;
    mask &= mask - 1;
  }
  store32(out, load32(block + last));
  return out + (32 - last);
}

}  // namespace

__attribute__((target("avx2,bmi,popcnt"))) std::size_t convert_avx2(const unsigned char* in, std::size_t n,
                                                                     unsigned char*& out_ref) {
  unsigned char* out = out_ref;
  const __m256i tab = _mm256_set1_epi8('\t'), lf = _mm256_set1_epi8('\n'), comma = _mm256_set1_epi8(',');
  const __m256i quote = _mm256_set1_epi8('"'), cr = _mm256_set1_epi8('\r');
  const __m128i quotes = _mm_set1_epi8('"');
  std::size_t i = 0;
  for (; n - i >= kKernelMinInput; i += 32) {
    __m256i v = load32(in + i);
    __m256i is_tab = _mm256_cmpeq_epi8(v, tab);
    auto seps = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_or_si256(is_tab, _mm256_cmpeq_epi8(v, lf))));
    auto quotes_mask = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, quote)));
    auto crs = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, cr)));
    if ((seps | quotes_mask | crs) == 0) {
      store32(out, v);
      out += 32;
    } else if ((quotes_mask | crs) == 0) {
      __m256i t = _mm256_blendv_epi8(v, comma, is_tab);
      __m128i lo = _mm256_castsi256_si128(t), hi = _mm256_extracti128_si256(t, 1);
      out = spread(_mm_unpacklo_epi64(lo, quotes), seps & 0xFF, out);
      out = spread(_mm_unpackhi_epi64(lo, quotes), seps >> 8 & 0xFF, out);
      out = spread(_mm_unpacklo_epi64(hi, quotes), seps >> 16 & 0xFF, out);
      out = spread(_mm_unpackhi_epi64(hi, quotes), seps >> 24, out);
    } else if (crs == 0 && __builtin_popcount(seps | quotes_mask) <= kMaxRuns) {
      out = copy_runs(in + i, seps | quotes_mask, out);
    } else {
      out = convert_block(in + i, 32, out);
    }
  }
  out_ref = out;
  return i;
}

}  // namespace tsv2csv
