// The quoted kernel on AVX2: a 64-byte block as two vectors.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "kernel.h"
#include "targets_x86.h"

// Supplies the vector operations from which the shared block templates build the quoted-field
// converter, line feed counter, byte search and null-field remover. The templates turn comparisons
// of 64 bytes into bit masks, do the field logic on those, and use the copies for output. The
// operations keep no state between calls.
#define QUOTED_TARGET TSV2CSV_AVX2
#include "quoted_blocks.h"
#include "quoted_sse.h"

namespace tsv2csv {

namespace {

struct Avx2 {
  struct Block {
    __m256i lo, hi;
  };
  static QUOTED_TARGET __m256i load32(const unsigned char* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  }
  static QUOTED_TARGET Block load(const unsigned char* p) { return {load32(p), load32(p + 32)}; }
  static QUOTED_TARGET std::uint64_t equal(const Block& b, unsigned char c) {
    const __m256i k = _mm256_set1_epi8(static_cast<char>(c));
    // The movemask is a signed int: without the unsigned cast, a match in byte 31 would
    // sign-extend over the upper block's bits.
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(b.lo, k))) |
           std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(b.hi, k)))} << 32;
  }
  static QUOTED_TARGET __m256i commas(__m256i v) {
    // A tab compares as 0xFF, so it is XORed with 0x09 ^ 0x2C = 0x25 and becomes 0x2C; other bytes
    // are XORed with 0.
    return _mm256_xor_si256(
        v, _mm256_and_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('\t')), _mm256_set1_epi8('\t' ^ ',')));
  }
  // Stores all 64 bytes even where the caller keeps fewer, so out needs that room.
  static QUOTED_TARGET void copy(const unsigned char* p, unsigned char* out) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), commas(load32(p)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), commas(load32(p + 32)));
  }
  static constexpr bool kSpreadsQuotes = true;
  // 16 bytes at a time, as the 16-byte layer spreads them.
  static QUOTED_TARGET void spread_quotes(const unsigned char* p, std::uint64_t mask, unsigned len,
                                          unsigned char* out) {
    Sse<true>::spread_quotes(p, mask, len, out);
  }
  // n a multiple of 128; byte counters summed before they can wrap.
  static constexpr std::size_t kCountBlock = 128;
  static QUOTED_TARGET std::uint64_t count_blocks(const unsigned char* p, std::size_t n) {
    const __m256i lf = _mm256_set1_epi8('\n');
    __m256i total = _mm256_setzero_si256();
    for (std::size_t i = 0; i < n;) {
      __m256i a = _mm256_setzero_si256(), b = a;
      // A match is -1, so each round adds at most 2 to a byte: 127 rounds reach 254, a 128th could
      // wrap.
      for (std::size_t end = i + 127 * 128 < n ? i + 127 * 128 : n; i < end; i += 128) {
        a = _mm256_sub_epi8(
            a, _mm256_add_epi8(_mm256_cmpeq_epi8(load32(p + i), lf), _mm256_cmpeq_epi8(load32(p + i + 32), lf)));
        b = _mm256_sub_epi8(
            b, _mm256_add_epi8(_mm256_cmpeq_epi8(load32(p + i + 64), lf), _mm256_cmpeq_epi8(load32(p + i + 96), lf)));
      }
      // The difference from zero sums each 8 counters into a 64-bit lane.
      total = _mm256_add_epi64(total, _mm256_add_epi64(_mm256_sad_epu8(a, _mm256_setzero_si256()),
                                                       _mm256_sad_epu8(b, _mm256_setzero_si256())));
    }
    alignas(32) std::uint64_t lanes[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), total);
    return lanes[0] + lanes[1] + lanes[2] + lanes[3];
  }
};

}  // namespace

// Without extern, a const at namespace scope would have internal linkage.
extern const QuotedKernelTable kQuotedAvx2Kernels = quoted_kernel_table<Avx2>();

}  // namespace tsv2csv
