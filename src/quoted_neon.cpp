// The quoted kernel on NEON: a 64-byte block as four vectors, each mask
// packed to one bit a byte by pairwise adds (NEON has no movemask).
#include <arm_neon.h>

#include <cstddef>
#include <cstdint>

#include "kernel.h"

#define QUOTED_TARGET
#include "quoted_blocks.h"

namespace tsv2csv {

namespace {

struct Neon {
  static std::uint64_t bits(uint8x16_t m0, uint8x16_t m1, uint8x16_t m2, uint8x16_t m3) {
    const uint8x16_t bit = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
    uint8x16_t a = vpaddq_u8(vandq_u8(m0, bit), vandq_u8(m1, bit));
    uint8x16_t b = vpaddq_u8(vandq_u8(m2, bit), vandq_u8(m3, bit));
    a = vpaddq_u8(a, b);
    a = vpaddq_u8(a, a);
    return vgetq_lane_u64(vreinterpretq_u64_u8(a), 0);
  }
  static std::uint64_t equal(const uint8x16x4_t& v, unsigned char c) {
    const uint8x16_t k = vdupq_n_u8(c);
    return bits(vceqq_u8(v.val[0], k), vceqq_u8(v.val[1], k), vceqq_u8(v.val[2], k), vceqq_u8(v.val[3], k));
  }
  static std::uint64_t equal64(const unsigned char* p, unsigned char c) { return equal(vld1q_u8_x4(p), c); }
  static unsigned equal16(const unsigned char* p, unsigned char c) {
    const uint8x16_t m = vceqq_u8(vld1q_u8(p), vdupq_n_u8(c));
    return static_cast<unsigned>(bits(m, vdupq_n_u8(0), vdupq_n_u8(0), vdupq_n_u8(0)));
  }
  static BlockMasks classify(const unsigned char* p) {
    const uint8x16x4_t v = vld1q_u8_x4(p);
    uint8x16_t sep[4];
    for (int k = 0; k < 4; ++k)
      sep[k] = vorrq_u8(vorrq_u8(vceqq_u8(v.val[k], vdupq_n_u8('\t')), vceqq_u8(v.val[k], vdupq_n_u8('\n'))),
                        vceqq_u8(v.val[k], vdupq_n_u8('\r')));
    BlockMasks m;
    m.quote = equal(v, '"');
    m.sep = bits(sep[0], sep[1], sep[2], sep[3]);
    m.lf = equal(v, '\n');
    m.cr = equal(v, '\r');
    m.ctrl_z = equal(v, 0x1A);
    return m;
  }
  static void store_commas(const unsigned char* p, unsigned char* out) {
    uint8x16x4_t v = vld1q_u8_x4(p);
    for (int k = 0; k < 4; ++k)
      v.val[k] = veorq_u8(v.val[k], vandq_u8(vceqq_u8(v.val[k], vdupq_n_u8('\t')), vdupq_n_u8('\t' ^ ',')));
    vst1q_u8_x4(out, v);
  }
  // n a multiple of 16; byte counters summed before they can wrap.
  static constexpr std::size_t kCountBlock = 16;
  static std::uint64_t count_blocks(const unsigned char* p, std::size_t n) {
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < n;) {
      uint8x16_t counts = vdupq_n_u8(0);
      for (std::size_t end = i + 255 * 16 < n ? i + 255 * 16 : n; i < end; i += 16)
        counts = vsubq_u8(counts, vceqq_u8(vld1q_u8(p + i), vdupq_n_u8('\n')));
      total += vaddlvq_u8(counts);
    }
    return total;
  }
};

}  // namespace

template <bool kCrlf, bool kCtrlZ>
std::size_t quoted_neon(const unsigned char* in, std::size_t n, unsigned char*& out, QuotedScan& scan) {
  return convert_quoted_blocks<Neon, kCrlf, kCtrlZ>(in, n, out, scan);
}

std::uint64_t count_lines_neon(const unsigned char* in, std::size_t n) { return count_line_feeds<Neon>(in, n); }

const unsigned char* find_neon(const unsigned char* p, const unsigned char* end, unsigned char c) {
  return find_byte<Neon>(p, end, c);
}

const unsigned char* find_twice_neon(const unsigned char* p, const unsigned char* end, unsigned char c) {
  return find_byte_twice<Neon>(p, end, c);
}

extern const QuotedKernelTable kQuotedNeonKernels = TSV2CSV_QUOTED_KERNEL_TABLE(quoted_neon, count_lines_neon, find_neon, find_twice_neon);

}  // namespace tsv2csv
