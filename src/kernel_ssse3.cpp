// SSSE3, for CPUs with a byte shuffle but without AVX2 (Core 2, Atom, early
// AMD): the spread of the AVX2 kernel on 16-byte blocks.  Blocks whose only
// special bytes are tabs and line feeds under Posix line ends, tabs alone
// under CR LF line ends, or quotes alone are spread 8 bytes at a time; every
// other block 4 bytes at a time, by the same tables.
#include <tmmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kernel.h"
#include "kernel_byte_loop.h"
#include "kernel_quotes_and_drops_ssse3.h"
#include "kernel_tables.h"

// kernel_x86.cpp checks the CPU for it.
#define SSSE3 TSV2CSV_SSSE3

namespace tsv2csv {

namespace {

SSSE3 inline __m128i load16(const unsigned char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
SSSE3 inline __m128i load_pattern(const unsigned char* p) { return _mm_load_si128(reinterpret_cast<const __m128i*>(p)); }
SSSE3 inline void store16(unsigned char* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
SSSE3 inline unsigned bits(__m128i m) { return static_cast<unsigned>(_mm_movemask_epi8(m)); }

// Tabs become commas without a byte blend (SSE4.1): a tab xor this is a comma.
constexpr char kTabToComma = '\t' ^ ',';

// Spreads a 16-byte block, two groups of 8, by the mask of its marked bytes
// (tabs already replaced by commas).  Each group is shuffled from a register
// that holds quotes above it.  A group's output is at most 16 bytes unless it
// holds more than 4 marks: then a second shuffle gives bytes 16-23, stored
// before the heads so that the second head overwrites the first tail's slack.
SSSE3 inline unsigned char* spread8(__m128i block, unsigned mask, const Spread8Table& table, unsigned char* out) {
  const auto* base = reinterpret_cast<const unsigned char*>(table.entry);
  const unsigned char* e0 = base + (mask << kSpread8Shift & 0xFFu << kSpread8Shift);
  const unsigned char* e1 = base + (mask >> (8 - kSpread8Shift) & 0xFFu << kSpread8Shift);
  const __m128i quotes = _mm_set1_epi8('"');
  __m128i g0 = _mm_unpacklo_epi64(block, quotes);
  __m128i g1 = _mm_unpackhi_epi64(block, quotes);
  constexpr std::size_t kLen = offsetof(Spread8, len), kTail = offsetof(Spread8, tail);
  unsigned char* out1 = out + e0[kLen];
  if ((e0[kTail] | e1[kTail]) != 0) {
    store16(out + 16, _mm_shuffle_epi8(g0, load_pattern(e0 + 16)));
    store16(out1 + 16, _mm_shuffle_epi8(g1, load_pattern(e1 + 16)));
  }
  store16(out, _mm_shuffle_epi8(g0, load_pattern(e0)));
  store16(out1, _mm_shuffle_epi8(g1, load_pattern(e1)));
  return out1 + e1[kLen];
}

// Spreads a 16-byte block, four groups of 4, by the key bits a and b of its
// bytes (each byte of a and b all ones or all zeros): each byte's bits are put
// at their places in its group's key and summed per group into the offset of
// the group's entry; interleaving the block with the constants puts each
// group beside them.
SSSE3 inline unsigned char* spread4(__m128i block, __m128i a, __m128i b, const Spread4Table& table, unsigned char* out) {
  const __m128i key_a = _mm_set1_epi32(0x08040201);  // the A bit of byte j of a group is bit j of its key
  const __m128i key_b = _mm_set1_epi32(static_cast<int>(0x80402010u));  // the B bit is bit 4 + j
  __m128i keys = _mm_or_si128(_mm_and_si128(a, key_a), _mm_and_si128(b, key_b));
  __m128i offsets = _mm_madd_epi16(_mm_maddubs_epi16(keys, _mm_set1_epi8(1)), _mm_set1_epi16(sizeof(Spread4)));
  alignas(16) std::uint32_t offset[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(offset), offsets);
  const __m128i constants = _mm_set1_epi32(static_cast<int>(kQuadConstants));
  __m128i lo = _mm_unpacklo_epi32(block, constants);  // groups 0 and 1, each beside the constants
  __m128i hi = _mm_unpackhi_epi32(block, constants);  // groups 2 and 3
  const auto* base = reinterpret_cast<const unsigned char*>(table.entry);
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

// Any block with special bytes (marked in special) but the separators that
// spread8 takes; reads block[16].  Quotes alone take spread8 too.
template <bool kCrlf>
SSSE3 inline unsigned char* convert_quads(const unsigned char* block, __m128i v, unsigned special, unsigned char* out) {
  __m128i is_quote = _mm_cmpeq_epi8(v, _mm_set1_epi8('"'));
  if (bits(is_quote) == special) return spread8(v, special, kDoubleQuotes, out);
  __m128i is_tab = _mm_cmpeq_epi8(v, _mm_set1_epi8('\t'));
  __m128i is_lf = _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'));
  __m128i drop = _mm_and_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r')),
                               _mm_cmpeq_epi8(load16(block + 1), _mm_set1_epi8('\n')));  // CR before LF
  if constexpr (!kCrlf) {
    __m128i a = _mm_or_si128(_mm_or_si128(is_tab, is_lf), drop);
    __m128i b = _mm_or_si128(is_quote, drop);
    if (bits(_mm_or_si128(a, b)) == 0) {  // lone CRs alone
      store16(out, v);
      return out + 16;
    }
    v = _mm_xor_si128(v, _mm_and_si128(is_tab, _mm_set1_epi8(kTabToComma)));
    return spread4(v, a, b, kSpread4Posix, out);
  } else {
    unsigned drops = bits(drop);
    if (drops == 0) {
      return spread4(v, _mm_or_si128(is_tab, is_quote), _mm_or_si128(is_lf, is_quote), kSpread4Quotes, out);
    }
    if (bits(is_quote) == 0) {
      return spread4(v, _mm_or_si128(is_tab, drop), _mm_or_si128(is_lf, drop), kSpread4Drops, out);
    }
    return convert_quotes_and_drops<16>(block, bits(is_tab), bits(is_lf), bits(is_quote), drops, out);
  }
}

}  // namespace

template <bool kCrlf, bool kCtrlZ, unsigned char kStop>
SSSE3 std::size_t convert_ssse3(const unsigned char* in, std::size_t n, unsigned char*& out_ref) {
  if (n < kKernelMinInput) return 0;
  unsigned char* out = out_ref;
  // Each special byte's value at the index of its low nibble, so that a byte
  // equals its entry only if it is special (entry 0 is 1, which 0x00 is not;
  // bytes from 0x80 look up zero).  0x1A shares its nibble with LF.
  // A backslash at which the kernel stops has its nibble, 12, to itself.
  constexpr char kBackslash = kStop == '\\' ? '\\' : 0;
  const __m128i specials = _mm_setr_epi8(1, 0, '"', 0, 0, 0, 0, 0, 0, '\t', '\n', 0, kBackslash, '\r', 0, 0);
  // A block as the loop converts it, once it is known to have special bytes.
  auto convert = [&](const unsigned char* block, __m128i v, unsigned special) SSSE3 {
    __m128i is_tab = _mm_cmpeq_epi8(v, _mm_set1_epi8('\t'));
    // Under CR LF line ends only tabs take the 8-byte spread, whose 1-bit
    // marks cannot tell a line end from a tab.
    __m128i is_sep = kCrlf ? is_tab : _mm_or_si128(is_tab, _mm_cmpeq_epi8(v, _mm_set1_epi8('\n')));
    if (bits(is_sep) == special) {
      out = spread8(_mm_xor_si128(v, _mm_and_si128(is_tab, _mm_set1_epi8(kTabToComma))), special, kSpreadSeparators,
                    out);
    } else {
      if constexpr (kStop != 0) {
        if (unsigned stops = bits(_mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(kStop)))); stops != 0)
          return static_cast<unsigned>(__builtin_ctz(stops));
      }
      out = convert_quads<kCrlf>(block, v, special, out);
    }
    return 16u;
  };
  const unsigned char* const end = in + n - kKernelMinInput;  // last block start
  const unsigned char* p = in;
  for (; p <= end; p += 16) {
    __m128i v = load16(p);
    __m128i is_special = _mm_cmpeq_epi8(_mm_shuffle_epi8(specials, v), v);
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
    const unsigned at = convert(p, v, special);
    if (kStop != 0 && at < 16) {
      // The stop byte: the block converted from a copy in which it and all
      // after it are plain, and their output, a byte each, taken back.
      if (at == 0) break;
      alignas(16) unsigned char copy[kStopCopy];
      const __m128i from_stop = _mm_cmpgt_epi8(_mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
                                               _mm_set1_epi8(static_cast<char>(at - 1)));
      v = _mm_or_si128(_mm_andnot_si128(from_stop, v), _mm_and_si128(from_stop, _mm_set1_epi8('x')));
      _mm_store_si128(reinterpret_cast<__m128i*>(copy), v);
      _mm_store_si128(reinterpret_cast<__m128i*>(copy + 16), _mm_set1_epi8('x'));
      special = bits(_mm_cmpeq_epi8(_mm_shuffle_epi8(specials, v), v));
      if (special == 0) {
        store16(out, v);
        out += 16;
      } else {
        convert(copy, v, special);
      }
      out -= 16 - at;
      p += at;
      break;
    }
  }
  out_ref = out;
  return static_cast<std::size_t>(p - in);
}

extern const KernelTable kSsse3Kernels = TSV2CSV_KERNEL_TABLE(convert_ssse3);

}  // namespace tsv2csv
