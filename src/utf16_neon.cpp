// NEON: UTF-16 to UTF-8, 16 units at a time.  Blocks of units below U+0080
// are narrowed by taking their low bytes; blocks below U+0800 build each
// character's UTF-8 in a 2-byte lane and compact eight lanes with one table
// lookup, other blocks of BMP characters use 4-byte lanes, four to a lookup
// (utf16_tables.h).  Blocks with surrogates, and
// the end mark where it ends the input, are left to the reference.
#include <arm_neon.h>

#include <cstddef>
#include <cstdint>

#include "kernel.h"
#include "utf16_tables.h"

namespace tsv2csv {
namespace {

template <bool kBigEndian>
inline uint16x8_t load_units(const unsigned char* p) {
  const uint8x16_t v = vld1q_u8(p);
  return vreinterpretq_u16_u8(kBigEndian ? vrev16q_u8(v) : v);
}

// Nonzero if any unit of a comparison result is set.
inline std::uint64_t any(uint16x8_t m) { return vget_lane_u64(vreinterpret_u64_u8(vmovn_u16(m)), 0); }

template <bool kCtrlZ>
inline uint16x8_t stops(uint16x8_t v) {
  uint16x8_t m = vceqq_u16(vandq_u16(v, vdupq_n_u16(0xF800)), vdupq_n_u16(0xD800));
  return kCtrlZ ? vorrq_u16(m, vceqq_u16(v, vdupq_n_u16(0x1A))) : m;
}

// Eight characters below U+0800 to UTF-8.
inline unsigned char* put_two(uint16x8_t v, unsigned char* o) {
  const uint16x8_t ge80 = vcgeq_u16(v, vdupq_n_u16(0x80));
  const uint16x8_t two = vorrq_u16(vorrq_u16(vandq_u16(vshlq_n_u16(v, 8), vdupq_n_u16(0x3F00)), vshrq_n_u16(v, 6)),
                                   vdupq_n_u16(0x80C0));
  static const std::uint16_t kWeights[8] = {1, 2, 4, 8, 16, 32, 64, 128};
  const unsigned key = vaddvq_u16(vandq_u16(ge80, vld1q_u16(kWeights)));
  const Utf8Compaction2& t = kUtf8Compaction2;
  vst1q_u8(o, vqtbl1q_u8(vreinterpretq_u8_u16(vbslq_u16(ge80, two, v)), vld1q_u8(t.shuffle[key].data())));
  return o + t.len[key];
}

// Eight BMP characters, none a surrogate, to UTF-8.
inline unsigned char* put_bmp(uint16x8_t v, unsigned char* o) {
  const uint16x8_t ge80 = vcgeq_u16(v, vdupq_n_u16(0x80));
  const uint16x8_t ge800 = vcgeq_u16(v, vdupq_n_u16(0x800));
  const uint16x8_t last = vorrq_u16(vandq_u16(v, vdupq_n_u16(0x3F)), vdupq_n_u16(0x80));
  const uint16x8_t shr6 = vshrq_n_u16(v, 6);
  // Bytes 0 and 1 of each character's UTF-8 in one unit, byte 2 in another.
  const uint16x8_t two = vorrq_u16(vorrq_u16(shr6, vdupq_n_u16(0xC0)), vshlq_n_u16(last, 8));
  const uint16x8_t mid = vorrq_u16(vandq_u16(shr6, vdupq_n_u16(0x3F)), vdupq_n_u16(0x80));
  const uint16x8_t three = vorrq_u16(vorrq_u16(vshrq_n_u16(v, 12), vdupq_n_u16(0xE0)), vshlq_n_u16(mid, 8));
  const uint16x8_t head = vbslq_u16(ge800, three, vbslq_u16(ge80, two, v));
  // Two bits a character, weighted by its place among four.
  static const std::uint16_t kWeights[8] = {1, 4, 16, 64, 1, 4, 16, 64};
  const uint16x8_t w = vld1q_u16(kWeights);
  const uint16x8_t bits = vorrq_u16(vandq_u16(ge80, w), vandq_u16(ge800, vshlq_n_u16(w, 1)));
  const unsigned k0 = vaddv_u16(vget_low_u16(bits)), k1 = vaddv_u16(vget_high_u16(bits));
  const Utf8Compaction& t = kUtf8Compaction;
  const uint8x16_t lo = vreinterpretq_u8_u16(vzip1q_u16(head, last));
  const uint8x16_t hi = vreinterpretq_u8_u16(vzip2q_u16(head, last));
  vst1q_u8(o, vqtbl1q_u8(lo, vld1q_u8(t.shuffle[k0].data())));
  o += t.len[k0];
  vst1q_u8(o, vqtbl1q_u8(hi, vld1q_u8(t.shuffle[k1].data())));
  return o + t.len[k1];
}

}  // namespace

template <bool kBigEndian, bool kCtrlZ>
std::size_t utf16_neon(const unsigned char* in, std::size_t n, unsigned char*& out) {
  const unsigned char* p = in;
  const unsigned char* const last = in + n - kUtf16KernelMinInput;  // n >= the minimum
  unsigned char* o = out;
  for (; p <= last; p += 32) {
    const uint16x8_t a = load_units<kBigEndian>(p), b = load_units<kBigEndian>(p + 16);
    if (vmaxvq_u16(vorrq_u16(a, b)) < 0x80) {
      if (kCtrlZ && any(vorrq_u16(stops<true>(a), stops<true>(b)))) break;
      vst1q_u8(o, vuzp1q_u8(vreinterpretq_u8_u16(a), vreinterpretq_u8_u16(b)));  // the low bytes
      o += 16;
      continue;
    }
    if (any(vorrq_u16(stops<kCtrlZ>(a), stops<kCtrlZ>(b)))) break;
    if (vmaxvq_u16(vorrq_u16(a, b)) < 0x800) {
      o = put_two(b, put_two(a, o));
    } else {
      o = put_bmp(b, put_bmp(a, o));
    }
  }
  out = o;
  return static_cast<std::size_t>(p - in);
}

extern const Utf16KernelTable kUtf16NeonKernels = TSV2CSV_UTF16_KERNEL_TABLE(utf16_neon);

}  // namespace tsv2csv
