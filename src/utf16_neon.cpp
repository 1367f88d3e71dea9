// NEON: UTF-16 to UTF-8.  Windows of 128 units below U+0080 are narrowed by
// taking their low bytes; in other windows, each vector of 8 units below
// U+0800 builds each character's UTF-8 in a 2-byte lane and compacts eight
// lanes with one table lookup, and other vectors of BMP characters use 4-byte
// lanes, four to a lookup (utf16_tables.h).  Vectors with surrogates, and the
// end mark where it ends the input, are left to the reference.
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
  const uint16x8_t two =
      vorrq_u16(vorrq_u16(vandq_u16(vshlq_n_u16(v, 8), vdupq_n_u16(0x3F00)), vshrq_n_u16(v, 6)), vdupq_n_u16(0x80C0));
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

// Units a window: as on x86 (utf16_x86.h), a window of ASCII is narrowed and
// any other is converted vector by vector, by put_two where no character
// needs three bytes and else by put_bmp.
constexpr unsigned kWindowUnits = 128;

// Eight units to UTF-8 at o; false, with nothing written, where one is a
// unit the reference must take.
template <bool kCtrlZ>
inline bool put_vector(uint16x8_t v, unsigned char*& o) {
  if (vmaxvq_u16(v) >= 0x800) {
    if (any(stops<kCtrlZ>(v))) return false;
    o = put_bmp(v, o);
  } else {
    if (kCtrlZ && any(vceqq_u16(v, vdupq_n_u16(0x1A)))) return false;
    o = put_two(v, o);
  }
  return true;
}

}  // namespace

template <bool kBigEndian, bool kCtrlZ>
std::size_t utf16_neon(const unsigned char* in, std::size_t n, unsigned char*& out) {
  const unsigned char* p = in;
  const unsigned char* const end = in + n;
  unsigned char* o = out;
  while (static_cast<std::size_t>(end - p) >= 2 * kWindowUnits) {
    uint16x8_t all = load_units<kBigEndian>(p);
    for (unsigned i = 1; i < kWindowUnits / 8; ++i) all = vorrq_u16(all, load_units<kBigEndian>(p + 16 * i));
    bool ascii = vmaxvq_u16(all) < 0x80;
    if (kCtrlZ && ascii) {
      uint16x8_t z = vdupq_n_u16(0);
      for (unsigned i = 0; i < kWindowUnits / 8; ++i)
        z = vorrq_u16(z, vceqq_u16(load_units<kBigEndian>(p + 16 * i), vdupq_n_u16(0x1A)));
      ascii = !any(z);
    }
    if (ascii) {
      for (unsigned i = 0; i < kWindowUnits / 8; i += 2) {
        const uint8x16_t a = vreinterpretq_u8_u16(load_units<kBigEndian>(p + 16 * i));
        const uint8x16_t b = vreinterpretq_u8_u16(load_units<kBigEndian>(p + 16 * i + 16));
        vst1q_u8(o + 8 * i, vuzp1q_u8(a, b));  // the low bytes
      }
      o += kWindowUnits;
      p += 2 * kWindowUnits;
      continue;
    }
    for (unsigned i = 0; i < kWindowUnits / 8; ++i, p += 16)
      if (!put_vector<kCtrlZ>(load_units<kBigEndian>(p), o)) goto done;
  }
  // The last bytes, vector by vector.
  while (static_cast<std::size_t>(end - p) >= 16 && put_vector<kCtrlZ>(load_units<kBigEndian>(p), o)) p += 16;
done:
  out = o;
  return static_cast<std::size_t>(p - in);
}

extern const Utf16KernelTable kUtf16NeonKernels = TSV2CSV_UTF16_KERNEL_TABLE(utf16_neon);

}  // namespace tsv2csv
