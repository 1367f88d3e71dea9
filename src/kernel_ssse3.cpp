// SSSE3, for CPUs with a byte shuffle but without AVX2 (Core 2, Atom, early
// AMD): the spread of the AVX2 kernel on 16-byte blocks.  Blocks whose only
// special bytes are tabs and line feeds under Posix line ends of line feeds,
// tabs and at most one line end in each group of 8 under CR LF line ends out
// (or in, on x86-64), or quotes alone are spread 8 bytes at a time; every
// other block 4 bytes at a time, by the same tables.
// Kept apart from kernel_avx2.cpp, which holds the same algorithm.  Written
// once over simd_x86.h's layer (as utf16_x86.h is), each width's choices as
// its own operations, GCC 12 inlined and laid out both widths otherwise, and
// callgrind's instructions (16 MiB of each bench set, Converter::feed, this
// kernel before -> one body) rose by more than 1 % on some sets:
//   default reading, Linux text: quoted-all 82.53 M -> 88.27 M (+7.0 %),
//   prose-text-quoted 35.64 M -> 37.15 M (+4.2 %), prose-minimal-crlf 30.93 M
//   -> 31.62 M (+2.2 %); Windows text: quoted-all 94.25 M -> 95.54 M
//   (+1.4 %);
// while others fell by 1-10 %.  Compiling the escaped step for the width, so
// that the conversion before a backslash inlines (AVX2 escaped had risen
// 16 %), hinting or not the plain block's branch, the order of the 4-byte
// spread's stores, and inlining the spread of quotes and drops each moved
// other sets by 1-8 %.
#include <tmmintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kernel.h"
#include "kernel_byte_loop.h"
#include "kernel_escapes.h"
#include "kernel_quotes_and_drops.h"
#include "kernel_stop.h"
#include "kernel_tables.h"
#include "targets_x86.h"

// choose_x86.cpp checks the CPU for it.
#define SSSE3 TSV2CSV_SSSE3

namespace tsv2csv {

namespace {

SSSE3 inline __m128i load16(const unsigned char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
SSSE3 inline __m128i load_pattern(const unsigned char* p) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(p));
}
SSSE3 inline void store16(unsigned char* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
SSSE3 inline unsigned bits(__m128i m) { return static_cast<unsigned>(_mm_movemask_epi8(m)); }

// Tabs become commas without a byte blend (SSE4.1): a tab xor this is a comma.
constexpr char kTabToComma = '\t' ^ ',';

// Spreads a 16-byte block, two groups of 8, by their entries (of type
// Entry).  Each group is shuffled from a register that holds the entries'
// source bytes above it.  A group's output is at most 16 bytes unless its
// entry says it has a tail: then a second shuffle gives bytes 16-31, stored
// before the heads so that the second head overwrites the first tail's slack.
template <class Entry>
SSSE3 inline unsigned char* spread_groups(__m128i block, const unsigned char* e0, const unsigned char* e1,
                                          __m128i source, unsigned char* out) {
  __m128i g0 = _mm_unpacklo_epi64(block, source);
  __m128i g1 = _mm_unpackhi_epi64(block, source);
  constexpr std::size_t kLen = offsetof(Entry, len), kTail = offsetof(Entry, tail);
  unsigned char* out1 = out + e0[kLen];
  if ((e0[kTail] | e1[kTail]) != 0) {
    store16(out + 16, _mm_shuffle_epi8(g0, load_pattern(e0 + 16)));
    store16(out1 + 16, _mm_shuffle_epi8(g1, load_pattern(e1 + 16)));
  }
  store16(out, _mm_shuffle_epi8(g0, load_pattern(e0)));
  store16(out1, _mm_shuffle_epi8(g1, load_pattern(e1)));
  return out1 + e1[kLen];
}

// Spreads a 16-byte block by the mask of its marked bytes (tabs already
// replaced by commas), from a register of quotes.
SSSE3 inline unsigned char* spread8(__m128i block, unsigned mask, const Spread8Table& table, unsigned char* out) {
  const auto* base = reinterpret_cast<const unsigned char*>(table.entry);
  const unsigned char* e0 = base + (mask << kSpread8Shift & 0xFFu << kSpread8Shift);
  const unsigned char* e1 = base + (mask >> (8 - kSpread8Shift) & 0xFFu << kSpread8Shift);
  return spread_groups<Spread8>(block, e0, e1, _mm_set1_epi8('"'), out);
}

// An 8-byte pattern in both halves of a register.
SSSE3 inline __m128i both_halves(const unsigned char (&bytes)[8]) {
  std::uint64_t word = 0;
  for (int j = 7; j >= 0; --j) word = word << 8 | bytes[j];
  return _mm_set1_epi64x(static_cast<long long>(word));
}

// The sums of each group's line end weights (see kSpreadLines), in bytes 0
// and 8 (each under 256).  (The loop of line ends and what only it calls are
// unused in the 32-bit Linux program, which takes the loop of separators.)
[[maybe_unused]] SSSE3 inline __m128i line_sums(__m128i is_lf, __m128i drop) {
  __m128i weights = _mm_or_si128(_mm_and_si128(is_lf, both_halves(kLineFeedWeight)),
                                 _mm_and_si128(drop, both_halves(kDroppedCrWeight)));
  return _mm_sad_epu8(weights, _mm_setzero_si128());
}

// Whether neither group holds two line ends: a sum of kManyLineEnds or more
// sets bit 7 of its byte when this much is added.
constexpr char kToManyLineEnds = static_cast<char>(128 - kManyLineEnds);

[[maybe_unused]] SSSE3 inline bool one_line_end_a_group(__m128i sums) {
  return bits(_mm_adds_epu8(sums, _mm_set1_epi8(kToManyLineEnds))) == 0;
}

// Spreads a 16-byte block of tabs and line ends, at most one in each group,
// by its tabs and the sums of its line ends' weights, in the vector as on
// AVX2.
template <bool kCrlf>
SSSE3 inline unsigned char* spread_lines(__m128i block, __m128i is_tab, __m128i sums, unsigned char* out) {
  const __m128i bit = _mm_set1_epi64x(static_cast<long long>(0x8040201008040201u));  // byte j's bit in its group's mask
  __m128i tabs = _mm_sad_epu8(_mm_and_si128(is_tab, bit), _mm_setzero_si128());
  __m128i codes = _mm_subs_epu16(sums, _mm_set1_epi16(kLineCodeBias));
  __m128i offsets = _mm_slli_epi64(_mm_or_si128(tabs, _mm_slli_epi64(codes, 8)), kLine8Shift);
  const auto* base = reinterpret_cast<const unsigned char*>(kSpreadLines<kCrlf>.entry);
  const unsigned char* e0 = base + static_cast<unsigned>(_mm_cvtsi128_si32(offsets));
  const unsigned char* e1 = base + static_cast<unsigned>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(offsets, offsets)));
  return spread_groups<Line8>(block, e0, e1, both_halves(kLineSource), out);
}

// Spreads a 16-byte block, four groups of 4, by the key bits a and b of its
// bytes (each byte of a and b all ones or all zeros): each byte's bits are put
// at their places in its group's key and summed per group into the offset of
// the group's entry; interleaving the block with the constants puts each
// group beside them.
// The entries are at base, plus each group's offset, plus its lane of shifts.
SSSE3 inline unsigned char* spread4(__m128i block, __m128i a, __m128i b, const unsigned char* base, __m128i shifts,
                                    unsigned char* out) {
  const __m128i key_a = _mm_set1_epi32(0x08040201);  // the A bit of byte j of a group is bit j of its key
  const __m128i key_b = _mm_set1_epi32(static_cast<int>(0x80402010u));  // the B bit is bit 4 + j
  __m128i keys = _mm_or_si128(_mm_and_si128(a, key_a), _mm_and_si128(b, key_b));
  __m128i offsets = _mm_madd_epi16(_mm_maddubs_epi16(keys, _mm_set1_epi8(1)), _mm_set1_epi16(sizeof(Spread4)));
  offsets = _mm_add_epi32(offsets, shifts);
  alignas(16) std::uint32_t offset[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(offset), offsets);
  const __m128i constants = _mm_set1_epi32(static_cast<int>(kQuadConstants));
  __m128i lo = _mm_unpacklo_epi32(block, constants);  // groups 0 and 1, each beside the constants
  __m128i hi = _mm_unpackhi_epi32(block, constants);  // groups 2 and 3
  constexpr std::size_t kLen = offsetof(Spread4, len);
  const unsigned char* e = base + offset[0];
  store16(out, _mm_shuffle_epi8(lo, load_pattern(e)));
  out += e[kLen];
  e = base + offset[1];
  store16(out, _mm_shuffle_epi8(_mm_unpackhi_epi64(lo, lo), load_pattern(e)));
  out += e[kLen];
  e = base + offset[2];
  store16(out, _mm_shuffle_epi8(hi, load_pattern(e)));
  out += e[kLen];
  e = base + offset[3];
  store16(out, _mm_shuffle_epi8(_mm_unpackhi_epi64(hi, hi), load_pattern(e)));
  return out + e[kLen];
}

SSSE3 inline unsigned char* spread4(__m128i block, __m128i a, __m128i b, const Spread4Table& table,
                                    unsigned char* out) {
  return spread4(block, a, b, reinterpret_cast<const unsigned char*>(table.entry), _mm_setzero_si128(), out);
}

// CR LF line ends out, a block with both quotes and dropped CRs: each group
// of 4 takes the table of what it holds, as on AVX2, the distance between the
// tables added to its offset; a block with a group of quotes, drops and tabs
// takes the byte loop for such groups.
[[maybe_unused]] SSSE3 __attribute__((noinline)) unsigned char* spread_quotes_and_drops(const unsigned char* block,
                                                                                        __m128i v, __m128i is_tab,
                                                                                        __m128i is_lf, __m128i is_quote,
                                                                                        __m128i drop,
                                                                                        unsigned char* out) {
  const __m128i zero = _mm_setzero_si128();
  __m128i no_quote = _mm_cmpeq_epi32(is_quote, zero), no_drop = _mm_cmpeq_epi32(drop, zero);
  __m128i mixed = _mm_andnot_si128(_mm_or_si128(no_quote, no_drop), _mm_cmpeq_epi32(zero, zero));
  if (bits(_mm_andnot_si128(_mm_cmpeq_epi32(is_tab, zero), mixed)) != 0) {  // a group of all three
    return convert_quotes_and_drops<16>(block, bits(is_tab), bits(is_lf), bits(is_quote), bits(drop), out);
  }
  const auto* quotes = reinterpret_cast<const unsigned char*>(kSpread4Quotes.entry);
  const auto* drops = reinterpret_cast<const unsigned char*>(kSpread4Drops.entry);
  const auto* both_tables = reinterpret_cast<const unsigned char*>(kSpread4QuotesDrops.entry);
  const unsigned char* base = std::min({quotes, drops, both_tables});
  __m128i to_quotes = _mm_set1_epi32(static_cast<int>(quotes - base));
  __m128i to_drops = _mm_set1_epi32(static_cast<int>(drops - base));
  __m128i to_both = _mm_set1_epi32(static_cast<int>(both_tables - base));
  __m128i shifts = _mm_or_si128(_mm_and_si128(no_drop, to_quotes), _mm_andnot_si128(no_drop, to_drops));
  shifts = _mm_or_si128(_mm_andnot_si128(mixed, shifts), _mm_and_si128(mixed, to_both));
  __m128i a = _mm_or_si128(is_tab, _mm_or_si128(is_quote, drop));
  __m128i b = _mm_or_si128(_mm_or_si128(is_lf, drop), _mm_andnot_si128(mixed, is_quote));
  return spread4(v, a, b, base, shifts, out);
}

// Any block with special bytes (marked in special) that neither 8-byte spread
// of separators or line ends takes; reads block[16].  Quotes alone take
// spread8 too.
template <bool kCrlf>
SSSE3 inline unsigned char* convert_quads(const unsigned char* block, __m128i v, unsigned special, unsigned char* out) {
  __m128i is_quote = _mm_cmpeq_epi8(v, _mm_set1_epi8('"'));
  if (bits(is_quote) == special) return spread8(v, special, kDoubleQuotes, out);
  __m128i is_tab = _mm_cmpeq_epi8(v, _mm_set1_epi8('\t'));
  __m128i is_lf = _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'));
  __m128i is_cr = _mm_cmpeq_epi8(v, _mm_set1_epi8('\r'));
  if constexpr (!kCrlf) {
    __m128i drop = _mm_and_si128(is_cr, _mm_cmpeq_epi8(load16(block + 1), _mm_set1_epi8('\n')));  // CR before LF
    __m128i a = _mm_or_si128(_mm_or_si128(is_tab, is_lf), drop);
    __m128i b = _mm_or_si128(is_quote, drop);
    if (bits(_mm_or_si128(a, b)) == 0) {  // lone CRs alone
      store16(out, v);
      return out + 16;
    }
    v = _mm_xor_si128(v, _mm_and_si128(is_tab, _mm_set1_epi8(kTabToComma)));
    return spread4(v, a, b, kSpread4Posix, out);
  } else {
    // Most blocks here hold no CR: they need not look at the next byte.
    __m128i drop = is_cr;
    if (bits(is_cr) != 0) drop = _mm_and_si128(is_cr, _mm_cmpeq_epi8(load16(block + 1), _mm_set1_epi8('\n')));
    unsigned drops = bits(drop);
    if (drops == 0) {
      return spread4(v, _mm_or_si128(is_tab, is_quote), _mm_or_si128(is_lf, is_quote), kSpread4Quotes, out);
    }
    if (bits(is_quote) == 0) {
      return spread4(v, _mm_or_si128(is_tab, drop), _mm_or_si128(is_lf, drop), kSpread4Drops, out);
    }
    return spread_quotes_and_drops(block, v, is_tab, is_lf, is_quote, drop, out);
  }
}

// Each special byte's value at the index of its low nibble, so that a byte
// equals its entry only if it is special (entry 0 is 1, which 0x00 is not;
// bytes from 0x80 look up zero).  0x1A shares its nibble with LF.  A
// backslash at which the kernel stops has its nibble, 12, to itself.
template <unsigned char kStop>
SSSE3 inline __m128i special_bytes(__m128i v) {
  constexpr char b = kStop == '\\' ? '\\' : 0;
  const __m128i specials = _mm_setr_epi8(1, 0, '"', 0, 0, 0, 0, 0, 0, '\t', '\n', 0, b, '\r', 0, 0);
  return _mm_cmpeq_epi8(_mm_shuffle_epi8(specials, v), v);
}

// A block that holds a reading's stop byte (kStop, never at its first
// byte): converted from a copy in which the stop byte and all after it are
// plain, whose output, a byte each, is taken back.  Returns the stop's
// place in the block.
template <bool kCrlf, unsigned char kStop>
SSSE3 inline unsigned convert_before_stop(__m128i v, unsigned stops, unsigned char*& out) {
  const auto at = static_cast<unsigned>(__builtin_ctz(stops));
  alignas(16) unsigned char copy[kStopCopy];
  const __m128i from_stop = _mm_cmpgt_epi8(_mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
                                           _mm_set1_epi8(static_cast<char>(at - 1)));
  v = _mm_or_si128(_mm_andnot_si128(from_stop, v), _mm_and_si128(from_stop, _mm_set1_epi8('x')));
  _mm_store_si128(reinterpret_cast<__m128i*>(copy), v);
  _mm_store_si128(reinterpret_cast<__m128i*>(copy + 16), _mm_set1_epi8('x'));
  if (unsigned special = bits(special_bytes<kStop>(v)); special != 0) {
    out = convert_quads<kCrlf>(copy, v, special, out);
  } else {
    store16(out, v);
    out += 16;
  }
  out -= 16 - at;
  return at;
}

// The stop bytes of a block, 0 without one.
template <unsigned char kStop>
SSSE3 inline unsigned stop_bytes(__m128i v) {
  return bits(_mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(kStop))));
}

// A block that holds a stop byte (its special bytes marked in special): the
// quoted reading's kernel converts the bytes before the first and ends at it;
// the escaped reading's takes the backslash (take_backslash) and goes on
// after it where it can (returns true, p there).
template <bool kCrlf, bool kCtrlZ, unsigned char kStop>
SSSE3 inline __attribute__((always_inline)) bool go_on_after_stop(const unsigned char*& p, __m128i v, unsigned special,
                                                                  unsigned stops, Escapes& escapes,
                                                                  unsigned char*& out) {
  if constexpr (kStop == '\\') {
    auto copy = [](unsigned char* to, const unsigned char* from) SSSE3 { store16(to, load16(from)); };
    auto before = [&](unsigned char*& to) SSSE3 { convert_before_stop<kCrlf, kStop>(v, stops, to); };
    return take_backslash<16, kCrlf, kCtrlZ>(p, special, stops, escapes, out, copy, before);
  } else {
    if ((stops & 1) == 0) p += convert_before_stop<kCrlf, kStop>(v, stops, out);
    return false;
  }
}

// Posix line ends out and line feeds alone in: blocks of tabs and line feeds
// take the 8-byte spread of separators.
template <bool kCtrlZ, unsigned char kStop>
SSSE3 inline std::size_t convert_separators(const unsigned char* in, std::size_t n, unsigned char*& out_ref) {
  unsigned char* out = out_ref;
  const unsigned char* const end = in + n - kKernelMinInput;  // last block start
  const unsigned char* p = in;
  Escapes escapes;
  // A block after a backslash sequence begins where the sequence ends.
  for (std::size_t step = 16; p <= end; p += step, step = 16) {
    __m128i v = load16(p);
    __m128i is_special = special_bytes<kStop>(v);
    if constexpr (kCtrlZ) is_special = _mm_or_si128(is_special, _mm_cmpeq_epi8(v, _mm_set1_epi8(0x1A)));
    unsigned special = bits(is_special);
    if (special == 0) {
      store16(out, v);
      out += 16;
      continue;
    }
    if constexpr (kCtrlZ) {
      if (bits(_mm_cmpeq_epi8(v, _mm_set1_epi8(0x1A))) != 0) break;  // left to the converter
    }
    __m128i is_tab = _mm_cmpeq_epi8(v, _mm_set1_epi8('\t'));
    __m128i is_sep = _mm_or_si128(is_tab, _mm_cmpeq_epi8(v, _mm_set1_epi8('\n')));
    if (bits(is_sep) == special) {
      out =
          spread8(_mm_xor_si128(v, _mm_and_si128(is_tab, _mm_set1_epi8(kTabToComma))), special, kSpreadSeparators, out);
    } else {
      if constexpr (kStop != 0) {
        if (unsigned stops = stop_bytes<kStop>(v); stops != 0) {
          const unsigned char* block = p;
          if (!go_on_after_stop<false, kCtrlZ, kStop>(p, v, special, stops, escapes, out)) break;
          step = static_cast<std::size_t>(p - block);
          p = block;
          continue;
        }
      }
      out = convert_quads<false>(p, v, special, out);
    }
  }
  if constexpr (kStop == '\\') p = end_after_sequences(in, p, out);
  out_ref = out;
  return static_cast<std::size_t>(p - in);
}

// CR LF line ends out, or CR LF line ends in: blocks of tabs and line ends,
// at most one in each group of 8, take the 8-byte spread of line ends.  With
// kDrops, line ends with CRs too; without, for input of line feeds alone, any
// block with a CR takes the 4-byte spread.
template <bool kCrlf, bool kCtrlZ, bool kDrops, unsigned char kStop>
SSSE3 __attribute__((noinline)) std::size_t convert_lines(const unsigned char* in, std::size_t n,
                                                          unsigned char*& out_ref) {
  unsigned char* out = out_ref;
  // The lookup of special_bytes() for the special bytes that the spread of
  // line ends cannot take but dropped CRs, as in the AVX2 kernel (32-bit
  // Windows build, realistic CR LF input, Windows conventions, side by side
  // under wine: 1.10 to 0.95 TSC ticks a byte).  A backslash stop is among
  // them.
  constexpr char b = kStop == '\\' ? '\\' : 0, z = kCtrlZ ? 0x1A : 0;
  // For input of line feeds alone tabs are looked up too, so that a block
  // without special bytes costs a compare fewer (plain, Windows conventions:
  // 1.19 to 1.00 instructions a byte); with dropped CRs the blocks of special
  // bytes cost more than that saves (realistic-crlf 63.0 M to 63.8 M).
  constexpr char t = kDrops ? 0 : '\t';
  const __m128i others = _mm_setr_epi8(1, 0, '"', 0, 0, 0, 0, 0, 0, t, z, 0, b, '\r', 0, 0);
  const unsigned char* const end = in + n - kKernelMinInput;  // last block start
  const unsigned char* p = in;
  Escapes escapes;
  // A block after a backslash sequence begins where the sequence ends.
  for (std::size_t step = 16; p <= end; p += step, step = 16) {
    __m128i v = load16(p);
    __m128i is_other = _mm_cmpeq_epi8(_mm_shuffle_epi8(others, v), v);
    __m128i is_tab = kDrops ? _mm_cmpeq_epi8(v, _mm_set1_epi8('\t')) : _mm_setzero_si128();
    __m128i is_lf = _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'));
    unsigned special = bits(_mm_or_si128(_mm_or_si128(is_tab, is_lf), is_other));
    if (special == 0) {
      store16(out, v);
      out += 16;
      continue;
    }
    if constexpr (!kDrops) {
      is_tab = _mm_cmpeq_epi8(v, _mm_set1_epi8('\t'));
      is_other = _mm_andnot_si128(is_tab, is_other);
    }
    __m128i drop = _mm_setzero_si128();
    if constexpr (kDrops) {
      drop = _mm_and_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r')),
                           _mm_cmpeq_epi8(load16(p + 1), _mm_set1_epi8('\n')));  // CR before LF
    }
    // No quote, lone CR or end mark (the others are dropped CRs alone): each
    // group's line end sum tells how many line ends it holds.
    if (bits(_mm_andnot_si128(drop, is_other)) == 0) {
      // Tabs alone (most blocks of long lines): the entries of no line end,
      // at the tabs' masks, without the line ends' sums.
      if (special == bits(is_tab)) {
        const auto* base = reinterpret_cast<const unsigned char*>(kSpreadLines<kCrlf>.entry);
        out = spread_groups<Line8>(v, base + ((special & 0xFFu) << kLine8Shift), base + ((special >> 8) << kLine8Shift),
                                   both_halves(kLineSource), out);
        continue;
      }
      __m128i sums = line_sums(is_lf, drop);
      if (one_line_end_a_group(sums)) {
        out = spread_lines<kCrlf>(v, is_tab, sums, out);
        continue;
      }
    }
    if constexpr (kCtrlZ) {
      // A block of quotes alone, the first that convert_quads() takes, has
      // no end mark to look for.
      if (bits(_mm_cmpeq_epi8(v, _mm_set1_epi8('"'))) != special && bits(_mm_cmpeq_epi8(v, _mm_set1_epi8(0x1A))) != 0)
        break;  // left to the converter
    }
    if constexpr (kStop != 0) {
      if (unsigned stops = stop_bytes<kStop>(v); stops != 0) {
        const unsigned char* block = p;
        if (!go_on_after_stop<kCrlf, kCtrlZ, kStop>(p, v, special, stops, escapes, out)) break;
        step = static_cast<std::size_t>(p - block);
        p = block;
        continue;
      }
    }
    out = convert_quads<kCrlf>(p, v, special, out);
  }
  if constexpr (kStop == '\\') p = end_after_sequences(in, p, out);
  out_ref = out;
  return static_cast<std::size_t>(p - in);
}

}  // namespace

// The stream's line ends choose the loop, once (StreamKernel).  CR LF input
// under Posix line ends takes the loop of line ends on x86-64 only: in the
// 32-bit Windows build it ran at 1.43 TSC ticks a byte against 1.14 in the
// loop of separators (realistic, side by side).
template <bool kCrlf, bool kCtrlZ, unsigned char kStop, bool kCrlfInput>
SSSE3 std::size_t convert_ssse3(const unsigned char* in, std::size_t n, unsigned char*& out) {
  if (n < kKernelMinInput) return 0;
  if constexpr (kCrlfInput && (kCrlf || sizeof(void*) == 8))
    return convert_lines<kCrlf, kCtrlZ, true, kStop>(in, n, out);
  if constexpr (kCrlf) return convert_lines<kCrlf, kCtrlZ, false, kStop>(in, n, out);
  return convert_separators<kCtrlZ, kStop>(in, n, out);
}

extern const KernelTable kSsse3Kernels = TSV2CSV_KERNEL_TABLE(convert_ssse3);

}  // namespace tsv2csv
