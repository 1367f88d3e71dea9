// AVX2: classify 32 bytes at a time.  Blocks whose only special bytes are tabs
// and line feeds (most blocks of real data), or only quotes, are spread 8
// bytes at a time by a shuffle pattern looked up by the mask of those bytes,
// which costs the same at any density; blocks with both copy the runs between
// special bytes when they are few, and the rest (CRs, dense mixes) go to the
// byte loop.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "kernel.h"
#include "kernel_block.h"
#include "kernel_tables.h"

// Every function here is compiled for the same instruction set, so that
// they inline into each other; kernel_x86.cpp checks the CPU for all of it.
#define AVX2 __attribute__((target("avx2,bmi,bmi2,popcnt")))

namespace tsv2csv {

namespace {

AVX2 inline __m256i pattern_pair(const unsigned char* a, const unsigned char* b, int half) {
  const auto* pa = reinterpret_cast<const __m128i*>(a) + half;
  const auto* pb = reinterpret_cast<const __m128i*>(b) + half;
  return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_load_si128(pa)), _mm_load_si128(pb), 1);
}

// Spreads a 32-byte block, four groups of 8, by the mask of its marked bytes.
// One shuffle takes two groups, one in each lane, from a register that holds
// quotes above each group.  A group's output is at most 16 bytes unless it
// holds more than 4 separators: then a second shuffle gives bytes 16-23.
// Those tails are stored first and the heads after them, in group order, so
// that each group's correct bytes overwrite the slack of the stores before.
AVX2 inline unsigned char* spread_block(__m256i block, unsigned mask, const SpreadTable& table, __m256i quotes,
                                        unsigned char* out) {
  __m256i even = _mm256_unpacklo_epi64(block, quotes);  // groups 0 and 2
  __m256i odd = _mm256_unpackhi_epi64(block, quotes);   // groups 1 and 3
  const auto* base = reinterpret_cast<const unsigned char*>(table.entry);
  std::uint64_t m = mask;
  const unsigned char* e0 = base + (m << kEntryShift & kEntryMask);
  const unsigned char* e1 = base + (m >> (8 - kEntryShift) & kEntryMask);
  const unsigned char* e2 = base + (m >> (16 - kEntryShift) & kEntryMask);
  const unsigned char* e3 = base + (m >> (24 - kEntryShift) & kEntryMask);
  constexpr std::size_t kLen = offsetof(Spread, len);
  unsigned l0 = e0[kLen], l1 = e1[kLen], l2 = e2[kLen], l3 = e3[kLen];
  unsigned char* out1 = out + l0;
  unsigned char* out2 = out1 + l1;
  unsigned char* out3 = out2 + l2;
  auto store = [](unsigned char* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); };
  if ((l0 | l1 | l2 | l3) > 16) {
    __m256i e = _mm256_shuffle_epi8(even, pattern_pair(e0, e2, 1));
    __m256i o = _mm256_shuffle_epi8(odd, pattern_pair(e1, e3, 1));
    store(out + 16, _mm256_castsi256_si128(e));
    store(out1 + 16, _mm256_castsi256_si128(o));
    store(out2 + 16, _mm256_extracti128_si256(e, 1));
    store(out3 + 16, _mm256_extracti128_si256(o, 1));
  }
  __m256i e = _mm256_shuffle_epi8(even, pattern_pair(e0, e2, 0));
  __m256i o = _mm256_shuffle_epi8(odd, pattern_pair(e1, e3, 0));
  store(out, _mm256_castsi256_si128(e));
  store(out1, _mm256_castsi256_si128(o));
  store(out2, _mm256_extracti128_si256(e, 1));
  store(out3, _mm256_extracti128_si256(o, 1));
  return out3 + l3;
}

AVX2 inline __m256i load32(const unsigned char* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
AVX2 inline void store32(unsigned char* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }

// As in the SSE2 kernel, 32 bytes wide; reads up to block[63].
AVX2 inline unsigned char* copy_runs(const unsigned char* block, unsigned mask, unsigned char* out) {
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

// A block that holds quotes or CRs.  Out of line: it is rare in real data,
// and it keeps the main loop small enough for its constants to stay in
// registers.
AVX2 __attribute__((noinline)) unsigned char* convert_mixed(const unsigned char* block, unsigned special, unsigned seps,
                                                            unsigned char* out) {
  const __m256i quotes = _mm256_set1_epi8('"');
  __m256i v = load32(block);
  auto quote_mask = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, quotes)));
  if (quote_mask == special) return spread_block(v, quote_mask, kDoubleQuotes, quotes, out);
  if ((seps | quote_mask) == special && __builtin_popcount(special) <= kMaxRuns)
    return copy_runs(block, special, out);  // no CR among them
  return convert_block(block, 32, out);
}

}  // namespace

AVX2 std::size_t convert_avx2(const unsigned char* in, std::size_t n, unsigned char*& out_ref) {
  if (n < kKernelMinInput) return 0;
  unsigned char* out = out_ref;
  // Each special byte's value at the index of its low nibble, so that a byte
  // equals its entry only if it is special (entry 0 is 1, which 0x00 is not;
  // bytes from 0x80 look up zero).
  __m256i specials = _mm256_setr_epi8(1, 0, '"', 0, 0, 0, 0, 0, 0, '\t', '\n', 0, 0, '\r', 0, 0,  //
                                      1, 0, '"', 0, 0, 0, 0, 0, 0, '\t', '\n', 0, 0, '\r', 0, 0);
  __m256i tab = _mm256_set1_epi8('\t'), lf = _mm256_set1_epi8('\n'), comma = _mm256_set1_epi8(',');
  __m256i quotes = _mm256_set1_epi8('"');
  // Hidden from the optimizer, which otherwise rebuilds the constants inside
  // the loop (GCC 12: 8 extra instructions per block) instead of keeping them
  // in registers.
  __asm__("" : "+x"(specials), "+x"(tab), "+x"(lf), "+x"(comma), "+x"(quotes));
  const unsigned char* const end = in + n - kKernelMinInput;  // last block start
  const unsigned char* p = in;
  for (; p <= end; p += 32) {
    __m256i v = load32(p);
    auto special = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_shuffle_epi8(specials, v), v)));
    if (special == 0) {
      store32(out, v);
      out += 32;
      continue;
    }
    __m256i is_tab = _mm256_cmpeq_epi8(v, tab);
    auto seps = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_or_si256(is_tab, _mm256_cmpeq_epi8(v, lf))));
    if (seps == special) {
      out = spread_block(_mm256_blendv_epi8(v, comma, is_tab), seps, kSpreadSeparators, quotes, out);
    } else {
      out = convert_mixed(p, special, seps, out);
    }
  }
  out_ref = out;
  return static_cast<std::size_t>(p - in);
}

}  // namespace tsv2csv
