// SSE2, the x86-64 baseline: find the special bytes 16 at a time, copy the
// runs between them, and leave dense blocks to the byte loop.
#include <emmintrin.h>

#include "kernel.h"
#include "kernel_block.h"

namespace tsv2csv {

namespace {

// The x86-64 baseline has no popcnt instruction (the builtin is a call).
inline int count_bits16(unsigned x) {
  x = x - (x >> 1 & 0x5555);
  x = (x & 0x3333) + (x >> 2 & 0x3333);
  x = (x + (x >> 4)) & 0x0F0F;
  return static_cast<int>((x + (x >> 8)) & 0x1F);
}

inline __m128i load16(const unsigned char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void store16(unsigned char* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// Copies the block, expanding the special bytes marked in mask (no CRs).
// Reads up to block[31], within the kernel's look-ahead.
inline unsigned char* copy_runs(const unsigned char* block, unsigned mask, unsigned char* out) {
  unsigned last = 0;
  while (mask != 0) {
    unsigned pos = static_cast<unsigned>(__builtin_ctz(mask));
    store16(out, load16(block + last));
    out += pos - last;
    std::memcpy(out, &kByteTable.word[block[pos]], 4);
    out += kByteTable.len[block[pos]];
    last = pos + 1;
    mask &= mask - 1;
  }
  store16(out, load16(block + last));
  return out + (16 - last);
}

}  // namespace

std::size_t convert_sse2(const unsigned char* in, std::size_t n, unsigned char*& out_ref) {
  unsigned char* out = out_ref;
  const __m128i tab = _mm_set1_epi8('\t'), lf = _mm_set1_epi8('\n');
  const __m128i quote = _mm_set1_epi8('"'), cr = _mm_set1_epi8('\r');
  std::size_t i = 0;
  for (; n - i >= kKernelMinInput; i += 16) {
    __m128i v = load16(in + i);
    __m128i special =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, tab), _mm_cmpeq_epi8(v, lf)), _mm_cmpeq_epi8(v, quote));
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(special));
    unsigned crs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, cr)));
    if ((mask | crs) == 0) {
      store16(out, v);
      out += 16;
    } else if (crs == 0 && count_bits16(mask) <= kMaxRuns) {
      out = copy_runs(in + i, mask, out);
    } else {
      out = convert_block(in + i, 16, out);
    }
  }
  out_ref = out;
  return i;
}

}  // namespace tsv2csv
