// The quoted kernel on AVX2: a 64-byte block as two vectors.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "kernel.h"
#include "targets_x86.h"

#define QUOTED_TARGET TSV2CSV_AVX2
#include "quoted_blocks.h"

namespace tsv2csv {

namespace {

struct Avx2 {
  static QUOTED_TARGET __m256i load(const unsigned char* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  }
  static QUOTED_TARGET std::uint64_t bits(__m256i lo, __m256i hi) {
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(lo)) |
           std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(hi))} << 32;
  }
  static QUOTED_TARGET std::uint64_t equal(__m256i a, __m256i b, char c) {
    return bits(_mm256_cmpeq_epi8(a, _mm256_set1_epi8(c)), _mm256_cmpeq_epi8(b, _mm256_set1_epi8(c)));
  }
  static QUOTED_TARGET std::uint64_t equal64(const unsigned char* p, unsigned char c) {
    return equal(load(p), load(p + 32), static_cast<char>(c));
  }
  static QUOTED_TARGET unsigned equal16(const unsigned char* p, unsigned char c) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(c)))));
  }
  static QUOTED_TARGET BlockMasks classify(const unsigned char* p) {
    const __m256i a = load(p), b = load(p + 32);
    // Tab, line feed and CR at the index of their low nibble (entry 0 is 1,
    // which 0x00 is not; bytes from 0x80 look up zero).
    const __m256i seps = _mm256_setr_epi8(1, 0, 0, 0, 0, 0, 0, 0, 0, '\t', '\n', 0, 0, '\r', 0, 0,  //
                                          1, 0, 0, 0, 0, 0, 0, 0, 0, '\t', '\n', 0, 0, '\r', 0, 0);
    BlockMasks m;
    m.quote = equal(a, b, '"');
    m.sep = bits(_mm256_cmpeq_epi8(_mm256_shuffle_epi8(seps, a), a), _mm256_cmpeq_epi8(_mm256_shuffle_epi8(seps, b), b));
    m.lf = equal(a, b, '\n');
    m.cr = equal(a, b, '\r');
    m.ctrl_z = equal(a, b, 0x1A);
    return m;
  }
  static QUOTED_TARGET __m256i commas(__m256i v) {
    return _mm256_xor_si256(v, _mm256_and_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('\t')),
                                                _mm256_set1_epi8('\t' ^ ',')));
  }
  static QUOTED_TARGET void store_commas(const unsigned char* p, unsigned char* out) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), commas(load(p)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), commas(load(p + 32)));
  }
  // n a multiple of 128; byte counters summed before they can wrap.
  static constexpr std::size_t kCountBlock = 128;
  static QUOTED_TARGET std::uint64_t count_blocks(const unsigned char* p, std::size_t n) {
    const __m256i lf = _mm256_set1_epi8('\n');
    __m256i total = _mm256_setzero_si256();
    for (std::size_t i = 0; i < n;) {
      __m256i a = _mm256_setzero_si256(), b = a;
      for (std::size_t end = i + 127 * 128 < n ? i + 127 * 128 : n; i < end; i += 128) {
        a = _mm256_sub_epi8(a, _mm256_add_epi8(_mm256_cmpeq_epi8(load(p + i), lf), _mm256_cmpeq_epi8(load(p + i + 32), lf)));
        b = _mm256_sub_epi8(b, _mm256_add_epi8(_mm256_cmpeq_epi8(load(p + i + 64), lf), _mm256_cmpeq_epi8(load(p + i + 96), lf)));
      }
      total = _mm256_add_epi64(total, _mm256_add_epi64(_mm256_sad_epu8(a, _mm256_setzero_si256()),
                                                       _mm256_sad_epu8(b, _mm256_setzero_si256())));
    }
    alignas(32) std::uint64_t lanes[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), total);
    return lanes[0] + lanes[1] + lanes[2] + lanes[3];
  }
};

}  // namespace

template <bool kCrlf, bool kCtrlZ>
QUOTED_TARGET std::size_t quoted_avx2(const unsigned char* in, std::size_t n, unsigned char*& out, QuotedScan& scan) {
  return convert_quoted_blocks<Avx2, kCrlf, kCtrlZ>(in, n, out, scan);
}

QUOTED_TARGET std::uint64_t count_lines_avx2(const unsigned char* in, std::size_t n) {
  return count_line_feeds<Avx2>(in, n);
}

QUOTED_TARGET const unsigned char* find_avx2(const unsigned char* p, const unsigned char* end, unsigned char c) {
  return find_byte<Avx2>(p, end, c);
}

QUOTED_TARGET const unsigned char* find_twice_avx2(const unsigned char* p, const unsigned char* end, unsigned char c) {
  return find_byte_twice<Avx2>(p, end, c);
}

extern const QuotedKernelTable kQuotedAvx2Kernels =
    TSV2CSV_QUOTED_KERNEL_TABLE(quoted_avx2, count_lines_avx2, find_avx2, find_twice_avx2);

}  // namespace tsv2csv
