// The quoted kernel on NEON: a 64-byte block as four vectors, each mask
// packed to one bit a byte by pairwise adds (NEON has no movemask).
#include <arm_neon.h>

#include <cstddef>
#include <cstdint>

#include "kernel.h"
#include "kernel_tables.h"

#define QUOTED_TARGET
#include "quoted_blocks.h"

namespace tsv2csv {

namespace {

struct Neon {
  using Block = uint8x16x4_t;
  static Block load(const unsigned char* p) { return vld1q_u8_x4(p); }
  static std::uint64_t equal(const Block& v, unsigned char c) {
    const uint8x16_t k = vdupq_n_u8(c);
    const uint8x16_t bit = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
    uint8x16_t a = vpaddq_u8(vandq_u8(vceqq_u8(v.val[0], k), bit), vandq_u8(vceqq_u8(v.val[1], k), bit));
    uint8x16_t b = vpaddq_u8(vandq_u8(vceqq_u8(v.val[2], k), bit), vandq_u8(vceqq_u8(v.val[3], k), bit));
    a = vpaddq_u8(a, b);
    a = vpaddq_u8(a, a);
    return vgetq_lane_u64(vreinterpretq_u64_u8(a), 0);
  }
  static void copy(const unsigned char* p, unsigned char* out) {
    uint8x16x4_t v = vld1q_u8_x4(p);
    for (int k = 0; k < 4; ++k)
      v.val[k] = veorq_u8(v.val[k], vandq_u8(vceqq_u8(v.val[k], vdupq_n_u8('\t')), vdupq_n_u8('\t' ^ ',')));
    vst1q_u8_x4(out, v);
  }
  static constexpr bool kSpreadsQuotes = true;
  // Each 8 bytes in the low half of a register whose high half is quotes,
  // looked up by their entry of the quotes table (at most 16 bytes out).
  static unsigned char* spread_quotes(const unsigned char* p, std::uint64_t mask, unsigned len, unsigned char* out) {
    const uint8x8_t quotes = vdup_n_u8('"');
    for (unsigned g = 0; g < len; g += 8) {
      uint8x8_t v = vld1_u8(p + g);
      v = veor_u8(v, vand_u8(vceq_u8(v, vdup_n_u8('\t')), vdup_n_u8('\t' ^ ',')));
      const Spread8& e = kDoubleQuotes.entry[mask >> g & 0xFF];
      vst1q_u8(out, vqtbl1q_u8(vcombine_u8(v, quotes), vld1q_u8(e.pattern)));
      out += e.len;
    }
    return out;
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

extern const QuotedKernelTable kQuotedNeonKernels = quoted_kernel_table<Neon>();

}  // namespace tsv2csv
