// NEON: classify 32 bytes at a time, as two 16-byte blocks.  Blocks whose
// only special bytes are tabs and line feeds, or only quotes, are spread
// 8 bytes at a time by the shuffle patterns of the shared spread tables, all
// 32 bytes in one go where both halves are of one kind; blocks with both copy
// the runs between special bytes when they are few, and the rest (CRs, dense
// mixes) are spread 4 bytes at a time by the shared two-bit-key tables.
// Under CR LF line ends a line feed needs four output bytes, which an 8-byte
// spread pattern cannot give: blocks with line feeds take the run copy or the
// 4-byte spread there.
#include <arm_neon.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kernel.h"
#include "kernel_byte_loop.h"
#include "kernel_escapes.h"
#include "kernel_stop.h"
#include "kernel_tables.h"

namespace tsv2csv {

namespace {

inline void store16(unsigned char* p, uint8x16_t v) { vst1q_u8(p, v); }

// Nonzero if any byte of a comparison result is set (4 bits a byte): NEON has
// no movemask, but a narrowing shift packs 16 bytes into 64 bits.
inline std::uint64_t any(uint8x16_t m) {
  return vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(m), 4)), 0);
}

// One bit a byte of a comparison result, byte 0 in bit 0.
inline unsigned mask16(uint8x16_t m) {
  const uint8x16_t bit = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
  uint8x16_t b = vandq_u8(m, bit);
  b = vpaddq_u8(b, b);
  b = vpaddq_u8(b, b);
  b = vpaddq_u8(b, b);
  return vgetq_lane_u16(vreinterpretq_u16_u8(b), 0);
}

// The bit masks of two 32-byte comparison results, each in the halves a0,
// b0 and a1, b1: the first in bits 0-31, the second in bits 32-63, in one
// go.
inline std::uint64_t mask32x2(uint8x16_t a0, uint8x16_t b0, uint8x16_t a1, uint8x16_t b1) {
  const uint8x16_t bit = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
  uint8x16_t m0 = vpaddq_u8(vandq_u8(a0, bit), vandq_u8(b0, bit));
  uint8x16_t m1 = vpaddq_u8(vandq_u8(a1, bit), vandq_u8(b1, bit));
  uint8x16_t m = vpaddq_u8(m0, m1);
  m = vpaddq_u8(m, m);
  return vgetq_lane_u64(vreinterpretq_u64_u8(m), 0);
}

// Spreads an 8-byte group held in bytes 0-7 of src (bytes 8-15 quotes).  Both
// halves of the pattern are stored whatever the length: the next group's
// store overwrites the slack.  One store moves out on by the length (a
// register post-index): GCC 12 emits no such store, and to give one the two
// consecutive registers it needs, it goes through the stack.  Written here,
// it saves an add a group, 0.12 instructions a byte on realistic data.
inline unsigned char* spread_group(uint8x16_t src, const Spread8& e, unsigned char* out) {
  uint8x16x2_t pattern = vld1q_u8_x2(e.pattern);
  __asm__(
      "tbl v30.16b, {%2.16b}, %3.16b\n\t"
      "tbl v31.16b, {%2.16b}, %4.16b\n\t"
      "st1 {v30.16b, v31.16b}, [%0], %5"
      : "+r"(out), "=m"(*reinterpret_cast<unsigned char(*)[32]>(out))
      : "w"(src), "w"(pattern.val[0]), "w"(pattern.val[1]), "r"(std::size_t{e.len})
      : "v30", "v31");
  return out;
}

inline unsigned char* spread_block(uint8x16_t v, unsigned mask, const Spread8Table& table, uint8x16_t quotes,
                                   unsigned char* out) {
  auto v64 = vreinterpretq_u64_u8(v), q64 = vreinterpretq_u64_u8(quotes);
  out = spread_group(vreinterpretq_u8_u64(vzip1q_u64(v64, q64)), table.entry[mask & 0xFF], out);
  return spread_group(vreinterpretq_u8_u64(vzip2q_u64(v64, q64)), table.entry[mask >> 8], out);
}

// Spreads the 32-byte block a, b by the marks in ma and mb (comparison
// results).  The entries' offsets (mask times 64) as the four 16-bit lanes
// of one word: the first and the last are each one add to the table's
// address.  From 8-bit masks, realistic data took 0.03 instructions a byte
// more.
inline unsigned char* spread_block32(uint8x16_t a, uint8x16_t b, uint8x16_t ma, uint8x16_t mb,
                                     const Spread8Table& table, uint8x16_t quotes, unsigned char* out) {
  const uint8x16_t bit = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
  uint8x16_t m = vpaddq_u8(vandq_u8(ma, bit), vandq_u8(mb, bit));
  m = vpaddq_u8(m, m);
  m = vpaddq_u8(m, m);
  std::uint64_t offsets =
      vget_lane_u64(vreinterpret_u64_u16(vget_low_u16(vshll_n_u8(vget_low_u8(m), kSpread8Shift))), 0);
  const auto* base = reinterpret_cast<const unsigned char*>(table.entry);
  auto entry = [base](std::uint64_t offset) -> const Spread8& {
    return *reinterpret_cast<const Spread8*>(base + offset);
  };
  auto a64 = vreinterpretq_u64_u8(a), b64 = vreinterpretq_u64_u8(b), q64 = vreinterpretq_u64_u8(quotes);
  out = spread_group(vreinterpretq_u8_u64(vzip1q_u64(a64, q64)), entry(offsets & 0xFFFF), out);
  out = spread_group(vreinterpretq_u8_u64(vzip2q_u64(a64, q64)), entry(offsets >> 16 & 0xFFFF), out);
  out = spread_group(vreinterpretq_u8_u64(vzip1q_u64(b64, q64)), entry(offsets >> 32 & 0xFFFF), out);
  return spread_group(vreinterpretq_u8_u64(vzip2q_u64(b64, q64)), entry(offsets >> 48), out);
}

// Copies the block, expanding the special bytes marked in mask (no CRs).
// Reads up to block[31], within the kernel's look-ahead.
template <bool kCrlf>
inline unsigned char* copy_runs(const unsigned char* block, unsigned mask, unsigned char* out) {
  unsigned last = 0;
  while (mask != 0) {
    unsigned pos = static_cast<unsigned>(__builtin_ctz(mask));
    store16(out, vld1q_u8(block + last));
    out += pos - last;
    unsigned char c = block[pos];  // read before the store, which might alias it
    std::memcpy(out, &kByteTable<kCrlf>.word[c], 4);
    out += kByteTable<kCrlf>.len[c];
    last = pos + 1;
    mask &= mask - 1;
  }
  store16(out, vld1q_u8(block + last));
  return out + (16 - last);
}

// Spreads a 16-byte block, four groups of 4, by the key bits a and b of its
// bytes (each byte of a and b all ones or all zeros), by the shared 4-byte
// tables.  Each group is put beside the constants those patterns read.
inline unsigned char* spread_quads(uint8x16_t v, uint8x16_t a, uint8x16_t b, const Spread4Table& table,
                                   unsigned char* out) {
  const uint8x16_t key_a = {1, 2, 4, 8, 1, 2, 4, 8, 1, 2, 4, 8, 1, 2, 4, 8};
  const uint8x16_t key_b = {16, 32, 64, 128, 16, 32, 64, 128, 16, 32, 64, 128, 16, 32, 64, 128};
  uint8x16_t bits = vorrq_u8(vandq_u8(a, key_a), vandq_u8(b, key_b));
  bits = vpaddq_u8(bits, bits);
  bits = vpaddq_u8(bits, bits);
  std::uint32_t keys = vgetq_lane_u32(vreinterpretq_u32_u8(bits), 0);
  uint32x4_t constants = vdupq_n_u32(kQuadConstants), v32 = vreinterpretq_u32_u8(v);
  uint8x16_t even = vreinterpretq_u8_u32(vzip1q_u32(v32, constants));  // groups 0 and 1
  uint8x16_t odd = vreinterpretq_u8_u32(vzip2q_u32(v32, constants));   // groups 2 and 3
  const uint8x16_t source[4] = {even, vextq_u8(even, even, 8), odd, vextq_u8(odd, odd, 8)};
  for (int g = 0; g < 4; ++g) {
    const Spread4& e = table.entry[keys >> (8 * g) & 0xFF];
    store16(out, vqtbl1q_u8(source[g], vld1q_u8(e.pattern)));
    out += e.len;
  }
  return out;
}

// Any block the spreads by 8 cannot take; reads block[16].  Under CR LF line
// ends the two key bits together mark either quotes or dropped CRs: a block
// with both takes the byte loop.  Out of line: inlined into convert_mixed,
// it took realistic data from 2.098 to 2.105 instructions a byte under qemu
// (and CRs alone from 6.13 to 6.01).
template <bool kCrlf>
__attribute__((noinline)) unsigned char* convert_quads(const unsigned char* block, uint8x16_t v, unsigned char* out) {
  uint8x16_t is_tab = vceqq_u8(v, vdupq_n_u8('\t')), is_lf = vceqq_u8(v, vdupq_n_u8('\n'));
  uint8x16_t is_quote = vceqq_u8(v, vdupq_n_u8('"'));
  uint8x16_t drop = vandq_u8(vceqq_u8(v, vdupq_n_u8('\r')), vceqq_u8(vld1q_u8(block + 1), vdupq_n_u8('\n')));
  if constexpr (!kCrlf) {
    uint8x16_t commas = vbslq_u8(is_tab, vdupq_n_u8(','), v);
    return spread_quads(commas, vorrq_u8(vorrq_u8(is_tab, is_lf), drop), vorrq_u8(is_quote, drop), kSpread4Posix, out);
  } else {
    if (any(drop) == 0)
      return spread_quads(v, vorrq_u8(is_tab, is_quote), vorrq_u8(is_lf, is_quote), kSpread4Quotes, out);
    if (any(is_quote) == 0) return spread_quads(v, vorrq_u8(is_tab, drop), vorrq_u8(is_lf, drop), kSpread4Drops, out);
    return convert_block<true>(block, 16, out);
  }
}

// Up to this many special bytes in a half with no CR, the runs between them
// are copied; denser halves take the 4-byte spread.  Counted under qemu on the
// realistic data, 4 to 10 runs all give 2.32 instructions a byte, 2 gives
// 2.43 and 16 2.30: the SSE2 kernel's 6 holds here too.
constexpr int kMaxRuns = 6;

// A block that holds CRs, or (under CR LF line ends) line feeds, or the end
// mark, or quotes beside other special bytes: nullptr for the end mark, and
// the converter takes over.  Out of line: it is rare in real data, and it
// keeps the main loop small.  Few special bytes and no CR: the runs between
// them are copied; otherwise the 4-byte spread.
template <bool kCrlf, bool kCtrlZ>
__attribute__((noinline)) unsigned char* convert_mixed(const unsigned char* block, uint8x16_t v, uint8x16_t special,
                                                       unsigned char* out) {
  if (kCtrlZ && any(vceqq_u8(v, vdupq_n_u8(0x1A))) != 0) return nullptr;
  unsigned mask = mask16(special);
  if (any(vceqq_u8(v, vdupq_n_u8('\r'))) == 0 && __builtin_popcount(mask) <= kMaxRuns)
    return copy_runs<kCrlf>(block, mask, out);
  return convert_quads<kCrlf>(block, v, out);
}

// The bytes of a 32-byte block before its stop byte at `at` (0 < at < 32),
// converted from a copy in which the stop byte and all after it are plain,
// whose output, a byte each, is taken back.  Out of line: only blocks with a
// special byte before the stop come here.
template <bool kCrlf>
__attribute__((noinline)) unsigned char* convert_before_stop(const unsigned char* block, unsigned at,
                                                             unsigned char* out) {
  const uint8x16_t index = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  const uint8x16_t plain = vdupq_n_u8('x'), from_stop = vdupq_n_u8(static_cast<unsigned char>(at));
  const uint8x16_t a = vbslq_u8(vcltq_u8(index, from_stop), vld1q_u8(block), plain);
  const uint8x16_t b = vbslq_u8(vcltq_u8(vaddq_u8(index, vdupq_n_u8(16)), from_stop), vld1q_u8(block + 16), plain);
  alignas(16) unsigned char copy[kStopCopy];
  store16(copy, a);
  store16(copy + 16, b);
  store16(copy + 32, plain);
  store16(copy + 48, plain);
  const uint8x16_t specials = {1, 0, '"', 0, 0, 0, 0, 0, 0, '\t', '\n', 0, 0, '\r', 0, 0};
  const unsigned halves = at > 16 ? 2 : 1;
  for (unsigned h = 0; h < halves; ++h) {
    const uint8x16_t v = h == 0 ? a : b;
    if (any(vceqq_u8(vqtbl1q_u8(specials, vandq_u8(v, vdupq_n_u8(0x0F))), v)) == 0) {
      store16(out, v);
      out += 16;
    } else {
      out = convert_quads<kCrlf>(copy + 16 * h, v, out);
    }
  }
  return out - (16 * halves - at);
}

// Up to this many special bytes before a stop byte in its block, the runs
// between them are copied; more take the 4-byte spread of a copy.  Counted
// under qemu, --escaped, instructions a byte on prose-escaped and escaped:
// the spread always gave 2.39 and 2.86, 2 runs 2.14 and 2.65, 4 runs 2.12
// and 2.56, 6 and 10 runs 2.12 and 2.55.
constexpr int kMaxBeforeRuns = 6;

// The bytes of a 32-byte block before its stop byte at `at` (0 < at < 32),
// its special bytes marked in special: a few copied by the runs between
// them from the block, whose bytes from the stop on are taken back, one
// each; more by the spread of a copy.
template <bool kCrlf>
inline __attribute__((always_inline)) unsigned char* convert_before(const unsigned char* block, unsigned special,
                                                                    unsigned at, unsigned char* out) {
  unsigned marks = special & ((1u << at) - 1);
  if (__builtin_popcount(marks) > kMaxBeforeRuns) return convert_before_stop<kCrlf>(block, at, out);
  unsigned last = 0;
  for (; marks != 0; marks &= marks - 1) {
    const auto pos = static_cast<unsigned>(__builtin_ctz(marks));
    store16(out, vld1q_u8(block + last));
    store16(out + 16, vld1q_u8(block + last + 16));
    out = put_in_record<kCrlf>(block + pos, out + (pos - last));
    last = pos + 1;
  }
  store16(out, vld1q_u8(block + last));
  store16(out + 16, vld1q_u8(block + last + 16));
  return out + (at - last);
}

// Two tests of a block's special bytes OR-ed together, which keeps every bit
// of each: a bit of kOtherBits marks a byte the separator spread cannot take
// (a quote, a CR, the end mark, a line feed where it becomes CR LF, the
// escaped reading's backslash), and a
// bit outside a quote's marks one the quote spread cannot take.
template <bool kCrlf>
constexpr unsigned char kOtherBits = kCrlf ? 0x36 : 0x34;

template <bool kCrlf>
constexpr bool merged_tests_hold() {
  for (unsigned char c : {'\t', '\n', '\r', '"', '\x1a', '\\'}) {
    bool separator = c == '\t' || (c == '\n' && !kCrlf);
    if (((c & kOtherBits<kCrlf>) == 0) != separator || ((c & ~'"') == 0) != (c == '"')) return false;
  }
  return true;
}
static_assert(merged_tests_hold<false>() && merged_tests_hold<true>());

// The bit that, of the special bytes of a reading's build, only its stop
// byte has.
template <unsigned char kStop>
constexpr unsigned char kStopBit = kStop == '\\' ? 0x40 : 0x20;

template <unsigned char kStop>
constexpr bool stop_bit_holds() {
  for (unsigned char c : {'\t', '\n', '\r', '"', '\x1a', '\\'}) {
    if (c != kStop && (c & kStopBit<kStop>) != 0) return false;
  }
  return (kStop & kStopBit<kStop>) != 0;
}
static_assert(stop_bit_holds<'"'>() && stop_bit_holds<'\\'>());

}  // namespace

template <bool kCrlf, bool kCtrlZ, unsigned char kStop>
std::size_t convert_neon(const unsigned char* in, std::size_t n, unsigned char*& out_ref) {
  if (n < kKernelMinInput) return 0;
  unsigned char* out = out_ref;
  // A lookup by the low nibble: a byte equals its entry only if it is one the
  // table holds (entry 0 is 1, which 0x00 is not).  The lookup gives 0 for
  // indices from 16, so the high nibble is cleared first.  specials holds
  // every byte that needs converting; the bit masks after it sort them (see
  // kOtherBits).  0x1A shares its low nibble with LF: where it ends the
  // input, a compare of its own adds it.  The escaped build's backslash has
  // its nibble, 12, to itself.
  constexpr unsigned char kBackslash = kStop == '\\' ? '\\' : 0;
  uint8x16_t specials = {1, 0, '"', 0, 0, 0, 0, 0, 0, '\t', '\n', 0, kBackslash, '\r', 0, 0};
  uint8x16_t other_bits = vdupq_n_u8(kOtherBits<kCrlf>);
  uint8x16_t not_quote_bits = vdupq_n_u8(static_cast<unsigned char>(~'"'));
  // Bytes below 16 map to themselves but a tab to a comma; the lookup that
  // uses it leaves bytes from 16 as they are.
  uint8x16_t commas = {0, 1, 2, 3, 4, 5, 6, 7, 8, ',', 10, 11, 12, 13, 14, 15};
  uint8x16_t low = vdupq_n_u8(0x0F), quotes = vdupq_n_u8('"'), ctrl_z = vdupq_n_u8(0x1A);
  // Hidden from the optimizer, which otherwise rebuilds the constants inside
  // the loop instead of keeping them in registers.
  __asm__("" : "+w"(specials), "+w"(other_bits), "+w"(not_quote_bits), "+w"(commas), "+w"(low), "+w"(quotes));
  const unsigned char* const end = in + n - kKernelMinInput;  // last start of 32 bytes
  const unsigned char* p = in;
  Escapes escapes;
  // A block that holds a stop byte is converted up to the first one.  The
  // quoted reading's kernel ends there; the escaped reading's takes the
  // backslash's sequence and goes on after it (take_backslash), and a block
  // after a sequence begins where it ends.  The converter takes a backslash
  // before 0x1A where it ends the input.
  for (std::size_t step = 32; p <= end; p += step, step = 32) {
    uint8x16_t a = vld1q_u8(p), b = vld1q_u8(p + 16);
    uint8x16_t nibble_a = vandq_u8(a, low), nibble_b = vandq_u8(b, low);
    uint8x16_t sa = vceqq_u8(vqtbl1q_u8(specials, nibble_a), a);
    uint8x16_t sb = vceqq_u8(vqtbl1q_u8(specials, nibble_b), b);
    uint8x16_t za = vceqq_u8(a, ctrl_z), zb = vceqq_u8(b, ctrl_z);
    if (kCtrlZ) {
      sa = vorrq_u8(sa, za);
      sb = vorrq_u8(sb, zb);
    }
    if (any(vorrq_u8(sa, sb)) == 0) {
      // Two stores, which GCC pairs, without the copies into consecutive
      // registers that one store of both takes.
      store16(out, a);
      store16(out + 16, b);
      out += 32;
      continue;
    }
    // Both halves with tabs and line feeds only (a half with neither takes
    // the spread with an empty mask): the common case, in one go.
    uint8x16_t marked_a = vandq_u8(a, sa), marked_b = vandq_u8(b, sb);  // the special bytes
    uint8x16_t merged = vorrq_u8(marked_a, marked_b);
    if (any(vtstq_u8(merged, other_bits)) == 0) {
      out = spread_block32(vqtbx1q_u8(a, commas, a), vqtbx1q_u8(b, commas, b), sa, sb, kSpreadSeparators, quotes, out);
      continue;
    }
    // A reading's stop byte is among the others (kOtherBits): blocks of
    // separators alone never test for it.  Of the special bytes, only it has
    // the bit kStopBit.
    if constexpr (kStop != 0) {
      if (any(vtstq_u8(merged, vdupq_n_u8(kStopBit<kStop>))) != 0) {
        const uint8x16_t stop = vdupq_n_u8(kStop);
        const uint8x16_t ea = vceqq_u8(a, stop), eb = vceqq_u8(b, stop);
        if (kCtrlZ && any(vorrq_u8(za, zb)) != 0) break;  // left to the converter
        const std::uint64_t masks = mask32x2(ea, eb, sa, sb);
        const auto stops = static_cast<unsigned>(masks);
        if constexpr (kStop == '\\') {
          const unsigned char* const block = p;
          const auto special = static_cast<unsigned>(masks >> 32);
          auto copy = [](unsigned char* to, const unsigned char* from) {
            store16(to, vld1q_u8(from));
            store16(to + 16, vld1q_u8(from + 16));
          };
          auto before = [&](unsigned char*& to) {
            to = convert_before<kCrlf>(block, special, static_cast<unsigned>(__builtin_ctz(stops)), to);
          };
          if (!take_backslash<32, kCrlf, kCtrlZ>(p, special, stops, escapes, out, copy, before)) break;
          step = static_cast<std::size_t>(p - block);
          p = block;
          continue;
        } else {
          const auto at = static_cast<unsigned>(__builtin_ctz(stops));
          if (at != 0) out = convert_before<kCrlf>(p, static_cast<unsigned>(masks >> 32), at, out);
          p += at;
          break;
        }
      }
    }
    // Each half on its own, by its special bytes: the test for others first,
    // which settles the halves that need more than a spread of separators;
    // a half whose only others are quotes takes the quote spread.  False
    // where the half holds the end mark.
    auto convert16 = [&](const unsigned char* block, uint8x16_t v, uint8x16_t special, uint8x16_t marked) {
      if (any(vtstq_u8(marked, other_bits)) == 0) {
        if (any(special) == 0) {
          store16(out, v);
          out += 16;
        } else {
          out = spread_block(vqtbx1q_u8(v, commas, v), mask16(special), kSpreadSeparators, quotes, out);
        }
        return true;
      }
      if (any(vtstq_u8(marked, not_quote_bits)) == 0) {
        out = spread_block(v, mask16(special), kDoubleQuotes, quotes, out);
        return true;
      }
      unsigned char* next = convert_mixed<kCrlf, kCtrlZ>(block, v, special, out);
      if (next == nullptr) return false;
      out = next;
      return true;
    };
    // The first half with quotes for its only others, the second with no
    // special byte but quotes: both in one go.  (Testing the whole block for
    // quotes alone before the halves cost each mixed block 5 instructions.)
    if (any(vtstq_u8(marked_a, other_bits)) != 0 && any(vtstq_u8(marked_a, not_quote_bits)) == 0 &&
        any(vtstq_u8(marked_b, not_quote_bits)) == 0) {
      out = spread_block32(a, b, sa, sb, kDoubleQuotes, quotes, out);
      continue;
    }
    if (!convert16(p, a, sa, marked_a)) break;
    if (!convert16(p + 16, b, sb, marked_b)) {
      p += 16;
      break;
    }
  }
  if constexpr (kStop == '\\') p = end_after_sequences(in, p, out);
  out_ref = out;
  return static_cast<std::size_t>(p - in);
}

// One loop for either kind of line end.
template <bool kCrlf, bool kCtrlZ, unsigned char kStop, bool>
constexpr Kernel convert_neon_build = convert_neon<kCrlf, kCtrlZ, kStop>;

extern const KernelTable kNeonKernels = TSV2CSV_KERNEL_TABLE(convert_neon_build);

}  // namespace tsv2csv
