// AVX2: classify 32 bytes at a time and spread each block into its output by
// shuffle patterns looked up by the marks of its special bytes, which costs
// the same at any density.  Blocks whose only special bytes are tabs and line
// feeds under Posix line ends of line feeds, tabs and at most one line end in
// each group of 8 under CR LF line ends in or out (most blocks of real data,
// either way), or quotes alone are spread 8 bytes at a time; every other
// block (lone CRs, mixes with quotes, groups with two line ends) 4 bytes at a
// time.
// Kept apart from kernel_ssse3.cpp, which holds the same algorithm.  Written
// once over simd_x86.h's layer (as utf16_x86.h is), each width's choices as
// its own operations, GCC 12 inlined and laid out both widths otherwise, and
// callgrind's instructions (16 MiB of each bench set, Converter::feed, this
// kernel before -> one body) rose by more than 1 % on some sets:
//   escaped reading, Linux text: escaped 32.07 M -> 32.72 M (+2.0 %),
//   prose-escaped 27.09 M -> 27.68 M (+2.2 %), prose-escaped-crlf 28.38 M
//   -> 29.38 M (+3.5 %); default reading, Windows text: quoted-all 54.39 M
//   -> 55.91 M (+2.8 %);
// while others fell by 1-10 %.  Compiling the escaped step for the width, so
// that the conversion before a backslash inlines (AVX2 escaped had risen
// 16 %), hinting or not the plain block's branch, the order of the 4-byte
// spread's stores, and inlining the spread of quotes and drops each moved
// other sets by 1-8 %.
#include <immintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "kernel.h"
#include "kernel_byte_loop.h"
#include "kernel_escapes.h"
#include "kernel_quotes_and_drops.h"
#include "kernel_stop.h"
#include "kernel_tables.h"
#include "targets_x86.h"

// Every function here is compiled for the same instruction set, so that
// they inline into each other; choose_x86.cpp checks the CPU for all of it.
#define AVX2 TSV2CSV_AVX2

namespace tsv2csv {

namespace {

AVX2 inline __m256i load32(const unsigned char* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
AVX2 inline void store32(unsigned char* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
AVX2 inline void store16(unsigned char* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
AVX2 inline void store_low(unsigned char* p, __m256i v) { store16(p, _mm256_castsi256_si128(v)); }
AVX2 inline unsigned bits(__m256i m) { return static_cast<unsigned>(_mm256_movemask_epi8(m)); }
AVX2 inline void store_high(unsigned char* p, __m256i v) { store16(p, _mm256_extracti128_si256(v, 1)); }

// Vector constants, read from memory where they are used: GCC 12 builds a
// splatted constant from an immediate in 3 instructions, which the
// out-of-line paths would repeat on every call (pattern "\t\"": 4.0 against
// 3.2 instructions a byte), and on 32-bit x86 constants kept in registers
// spill.
struct alignas(32) Vectors {
  unsigned char tab[32], lf[32], cr[32], quote[32], comma[32], ctrl_z[32], ones[32], bit[32], index[32], plain[32];
  unsigned char lf_weight[32], cr_weight[32], line_source[32];
  std::uint32_t key_a[8], key_b[8], quad[8];
  std::uint16_t entry_size[16];
  std::uint64_t many_line_ends[4], line_code_bias[4];
};

constexpr Vectors make_vectors() {
  Vectors v{};
  for (int j = 0; j < 32; ++j) {
    v.tab[j] = '\t';
    v.lf[j] = '\n';
    v.cr[j] = '\r';
    v.quote[j] = '"';
    v.comma[j] = ',';
    v.ctrl_z[j] = 0x1A;
    v.ones[j] = 1;
    v.bit[j] = static_cast<unsigned char>(1u << (j % 8));  // byte j's bit in its 8-byte group's mask
    v.index[j] = static_cast<unsigned char>(j);
    v.plain[j] = 'x';  // what a stop byte and the bytes after it become
    v.lf_weight[j] = kLineFeedWeight[j % 8];
    v.cr_weight[j] = kDroppedCrWeight[j % 8];
    v.line_source[j] = kLineSource[j % 8];
  }
  for (int j = 0; j < 8; ++j) {
    v.key_a[j] = 0x08040201;  // the A bit of byte j of a group is bit j of its key
    v.key_b[j] = 0x80402010;  // the B bit is bit 4 + j
    v.quad[j] = kQuadConstants;
  }
  for (auto& size : v.entry_size) size = sizeof(Spread4);
  for (int g = 0; g < 4; ++g) {
    v.many_line_ends[g] = 0xFFFF & ~std::uint64_t{kManyLineEnds - 1};  // in the low word, where the sums are
    v.line_code_bias[g] = kLineCodeBias;
  }
  return v;
}

constexpr Vectors kVectors = make_vectors();

// Hidden from the optimizer, so that it reads the constants from memory.
inline const Vectors* vectors() {
  const Vectors* v = &kVectors;
  __asm__("" : "+r"(v));
  return v;
}

AVX2 inline __m256i vec(const void* p) { return _mm256_load_si256(static_cast<const __m256i*>(p)); }

// Two 16-byte patterns, one for each lane.
AVX2 inline __m256i pattern_pair(const unsigned char* a, const unsigned char* b, int half = 0) {
  const auto* pa = reinterpret_cast<const __m128i*>(a) + half;
  const auto* pb = reinterpret_cast<const __m128i*>(b) + half;
  return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_load_si128(pa)), _mm_load_si128(pb), 1);
}

// The groups' entries of a 32-byte block, four groups of 8, from their
// offsets in the table, each in the low bits of its 64-bit lane.
struct Entries8 {
  const unsigned char* e[4];
};

// The table's address is added to the offsets: on x86-64 in the vector, from
// a register (realistic, Posix: 1.59 instructions a byte against 1.68 added
// to each, and 5 % slower added from memory); on 32-bit x86 as the
// displacement of the entries' loads, where the vector of addresses spilled
// (realistic, Posix: 4 % slower).
AVX2 inline Entries8 entries_at(__m256i offsets, const void* table) {
  alignas(32) std::uintptr_t lanes[32 / sizeof(std::uintptr_t)];
  Entries8 r;
  if constexpr (sizeof(std::uintptr_t) == 8) {
    auto base = static_cast<long long>(reinterpret_cast<std::uintptr_t>(table));
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), _mm256_add_epi64(offsets, _mm256_set1_epi64x(base)));
    for (std::size_t g = 0; g < 4; ++g) r.e[g] = reinterpret_cast<const unsigned char*>(lanes[g]);
  } else {
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), offsets);  // low halves, little-endian
    for (std::size_t g = 0; g < 4; ++g) r.e[g] = static_cast<const unsigned char*>(table) + lanes[2 * g];
  }
  return r;
}

// Each group's mask of its marked bytes, summed from their bits and shifted,
// is its entry's offset: fewer instructions than taking it from a movemask.
AVX2 inline Entries8 entries8(__m256i marks, const Spread8Table& table) {
  const Vectors* k = vectors();
  __m256i masks = _mm256_sad_epu8(_mm256_and_si256(marks, vec(k->bit)), _mm256_setzero_si256());
  return entries_at(_mm256_slli_epi64(masks, kSpread8Shift), table.entry);
}

// Spreads a 32-byte block, four groups of 8, by their entries (of type
// Entry).  One shuffle takes two groups, one in each lane, from a register
// that holds the entries' source bytes above each group.  A group's output is
// at most 16 bytes unless its entry says it has a tail: then a second shuffle
// gives bytes 16-31.  Those tails are stored first and the heads after them,
// in group order, so that each group's correct bytes overwrite the slack of
// the stores before.
template <class Entry>
AVX2 inline unsigned char* spread_groups(__m256i block, const Entries8& x, __m256i source, unsigned char* out) {
  __m256i even = _mm256_unpacklo_epi64(block, source);  // groups 0 and 2
  __m256i odd = _mm256_unpackhi_epi64(block, source);   // groups 1 and 3
  constexpr std::size_t kLen = offsetof(Entry, len), kTail = offsetof(Entry, tail);
  unsigned char* out1 = out + x.e[0][kLen];
  unsigned char* out2 = out1 + x.e[1][kLen];
  unsigned char* out3 = out2 + x.e[2][kLen];
  // The heads are shuffled before the branch: fewer instructions on both
  // sides of it (realistic 1.74 to 1.69 a byte).
  __m256i e = _mm256_shuffle_epi8(even, pattern_pair(x.e[0], x.e[2]));
  __m256i o = _mm256_shuffle_epi8(odd, pattern_pair(x.e[1], x.e[3]));
  if ((x.e[0][kTail] | x.e[1][kTail] | x.e[2][kTail] | x.e[3][kTail]) != 0) {
    __m256i te = _mm256_shuffle_epi8(even, pattern_pair(x.e[0], x.e[2], 1));
    __m256i to = _mm256_shuffle_epi8(odd, pattern_pair(x.e[1], x.e[3], 1));
    store_low(out + 16, te);
    store_low(out1 + 16, to);
    store_high(out2 + 16, te);
    store_high(out3 + 16, to);
  }
  store_low(out, e);
  store_low(out1, o);
  store_high(out2, e);
  store_high(out3, o);
  return out3 + x.e[3][kLen];
}

// Spreads a 32-byte block by the mask of its marked bytes (tabs already
// replaced by commas), from a register of quotes.
AVX2 inline unsigned char* spread8(__m256i block, __m256i marks, const Spread8Table& table, __m256i quotes,
                                   unsigned char* out) {
  return spread_groups<Spread8>(block, entries8(marks, table), quotes, out);
}

// The constants of the loop of line ends, loaded once before it, so that
// GCC keeps what fits in registers: on x86-64, realistic, Windows
// conventions, 0.56 TSC ticks a byte, against 0.67 with each read from
// memory where it is used.
struct LineConstants {
  __m256i tab, lf, cr, ctrl_z, lf_weight, cr_weight, bit, many_line_ends, code_bias, source;
};

AVX2 inline LineConstants line_constants() {
  const Vectors* k = vectors();
  return {vec(k->tab),
          vec(k->lf),
          vec(k->cr),
          vec(k->ctrl_z),
          vec(k->lf_weight),
          vec(k->cr_weight),
          vec(k->bit),
          vec(k->many_line_ends),
          vec(k->line_code_bias),
          vec(k->line_source)};
}

// The sums of each group's line end weights (see kSpreadLines), in the low
// word of its 64-bit lane; with no dropped CRs, of its line feeds alone.
AVX2 inline __m256i line_sums(const LineConstants& c, __m256i is_lf, __m256i drop) {
  __m256i weights = _mm256_or_si256(_mm256_and_si256(is_lf, c.lf_weight), _mm256_and_si256(drop, c.cr_weight));
  return _mm256_sad_epu8(weights, _mm256_setzero_si256());
}

AVX2 inline __m256i line_sums(const LineConstants& c, __m256i is_lf) {
  return _mm256_sad_epu8(_mm256_and_si256(is_lf, c.lf_weight), _mm256_setzero_si256());
}

AVX2 inline bool one_line_end_a_group(const LineConstants& c, __m256i sums) {
  return _mm256_testz_si256(sums, c.many_line_ends);
}

// Spreads a 32-byte block of tabs and line ends, at most one in each group,
// by its tabs and the sums of its line ends' weights.
template <bool kCrlf>
AVX2 inline unsigned char* spread_lines(const LineConstants& c, __m256i block, __m256i is_tab, __m256i sums,
                                        unsigned char* out) {
  __m256i tabs = _mm256_sad_epu8(_mm256_and_si256(is_tab, c.bit), _mm256_setzero_si256());
  __m256i codes = _mm256_subs_epu16(sums, c.code_bias);
  __m256i offsets = _mm256_slli_epi64(_mm256_or_si256(tabs, _mm256_slli_epi64(codes, 8)), kLine8Shift);
  return spread_groups<Line8>(block, entries_at(offsets, kSpreadLines<kCrlf>.entry), c.source, out);
}

// Spreads a 32-byte block, eight groups of 4, by the key bits a and b of its
// bytes (each byte of a and b all ones or all zeros).  Each byte's bits are
// put at their places in its group's key and summed per group into the
// offset of the group's entry; interleaving the block with the constants
// puts each group beside them.
// The entries are at base, plus each group's offset, plus its lane of shifts.
AVX2 inline unsigned char* spread4(__m256i block, __m256i a, __m256i b, const unsigned char* base, __m256i shifts,
                                   unsigned char* out) {
  const Vectors* k = vectors();
  __m256i bits = _mm256_or_si256(_mm256_and_si256(a, vec(k->key_a)), _mm256_and_si256(b, vec(k->key_b)));
  __m256i offsets = _mm256_madd_epi16(_mm256_maddubs_epi16(bits, vec(k->ones)), vec(k->entry_size));
  offsets = _mm256_add_epi32(offsets, shifts);
  alignas(32) std::uint32_t offset[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(offset), offsets);
  const __m256i constants = vec(k->quad);
  __m256i lo = _mm256_unpacklo_epi32(block, constants);  // groups 0 and 4 in bytes 0-7 of their lanes
  __m256i hi = _mm256_unpackhi_epi32(block, constants);  // groups 2 and 6
  __m256i lo1 = _mm256_unpackhi_epi64(lo, lo);           // groups 1 and 5
  __m256i hi1 = _mm256_unpackhi_epi64(hi, hi);           // groups 3 and 7
  const unsigned char* e[8];
  for (int g = 0; g < 8; ++g) e[g] = base + offset[g];
  __m256i s04 = _mm256_shuffle_epi8(lo, pattern_pair(e[0], e[4]));
  __m256i s15 = _mm256_shuffle_epi8(lo1, pattern_pair(e[1], e[5]));
  __m256i s26 = _mm256_shuffle_epi8(hi, pattern_pair(e[2], e[6]));
  __m256i s37 = _mm256_shuffle_epi8(hi1, pattern_pair(e[3], e[7]));
  constexpr std::size_t kLen = offsetof(Spread4, len);
  store_low(out, s04);
  out += e[0][kLen];
  store_low(out, s15);
  out += e[1][kLen];
  store_low(out, s26);
  out += e[2][kLen];
  store_low(out, s37);
  out += e[3][kLen];
  store_high(out, s04);
  out += e[4][kLen];
  store_high(out, s15);
  out += e[5][kLen];
  store_high(out, s26);
  out += e[6][kLen];
  store_high(out, s37);
  return out + e[7][kLen];
}

AVX2 inline unsigned char* spread4(__m256i block, __m256i a, __m256i b, const Spread4Table& table, unsigned char* out) {
  return spread4(block, a, b, reinterpret_cast<const unsigned char*>(table.entry), _mm256_setzero_si256(), out);
}

// CR LF line ends out, a block with both quotes and dropped CRs (realistic
// CR LF input: 8379 blocks in 16 MiB; most blocks of text with every field
// quoted): each group of 4 takes the table of what it holds, the distance
// between the tables added to its offset.  A group that holds both takes the
// table of quotes and drops, which has no tab; a block with a group of all
// three takes the byte loop for such groups.
[[maybe_unused]] AVX2 inline unsigned char* spread_quotes_and_drops(const unsigned char* block, __m256i v,
                                                                    __m256i is_tab, __m256i is_lf, __m256i is_quote,
                                                                    __m256i drop, unsigned char* out) {
  const __m256i zero = _mm256_setzero_si256();
  __m256i no_quote = _mm256_cmpeq_epi32(is_quote, zero), no_drop = _mm256_cmpeq_epi32(drop, zero);
  __m256i mixed = _mm256_andnot_si256(_mm256_or_si256(no_quote, no_drop), _mm256_cmpeq_epi32(zero, zero));
  if (!_mm256_testc_si256(_mm256_cmpeq_epi32(is_tab, zero), mixed)) {  // a group of all three
    return convert_quotes_and_drops<32>(block, bits(is_tab), bits(is_lf), bits(is_quote), bits(drop), out);
  }
  const auto* quotes = reinterpret_cast<const unsigned char*>(kSpread4Quotes.entry);
  const auto* drops = reinterpret_cast<const unsigned char*>(kSpread4Drops.entry);
  const auto* both_tables = reinterpret_cast<const unsigned char*>(kSpread4QuotesDrops.entry);
  const unsigned char* base = std::min({quotes, drops, both_tables});
  __m256i to_quotes = _mm256_set1_epi32(static_cast<int>(quotes - base));
  __m256i to_drops = _mm256_set1_epi32(static_cast<int>(drops - base));
  __m256i to_both = _mm256_set1_epi32(static_cast<int>(both_tables - base));
  __m256i shifts = _mm256_blendv_epi8(_mm256_blendv_epi8(to_drops, to_quotes, no_drop), to_both, mixed);
  __m256i a = _mm256_or_si256(is_tab, _mm256_or_si256(is_quote, drop));
  __m256i b = _mm256_or_si256(_mm256_or_si256(is_lf, drop), _mm256_andnot_si256(mixed, is_quote));
  return spread4(v, a, b, base, shifts, out);
}

// Any block with special bytes (marked in special) that neither 8-byte spread
// of separators or line ends takes; reads block[32].  Quotes alone take
// spread8 too.
template <bool kCrlf>
AVX2 inline __attribute__((always_inline)) unsigned char* convert_quads(const unsigned char* block, __m256i v,
                                                                        unsigned special, unsigned char* out) {
  const Vectors* k = vectors();
  __m256i is_quote = _mm256_cmpeq_epi8(v, vec(k->quote));
  if (bits(is_quote) == special) return spread8(v, is_quote, kDoubleQuotes, vec(k->quote), out);
  __m256i is_tab = _mm256_cmpeq_epi8(v, vec(k->tab));
  __m256i is_lf = _mm256_cmpeq_epi8(v, vec(k->lf));
  __m256i drop = _mm256_and_si256(_mm256_cmpeq_epi8(v, vec(k->cr)),
                                  _mm256_cmpeq_epi8(load32(block + 1), vec(k->lf)));  // CR before LF
  if constexpr (!kCrlf) {
    __m256i a = _mm256_or_si256(_mm256_or_si256(is_tab, is_lf), drop);
    __m256i b = _mm256_or_si256(is_quote, drop);
    if (_mm256_testz_si256(_mm256_or_si256(a, b), _mm256_or_si256(a, b))) {  // lone CRs alone
      store32(out, v);
      return out + 32;
    }
    v = _mm256_blendv_epi8(v, vec(k->comma), is_tab);
    return spread4(v, a, b, kSpread4Posix, out);
  } else {
    if (_mm256_testz_si256(drop, drop)) {
      return spread4(v, _mm256_or_si256(is_tab, is_quote), _mm256_or_si256(is_lf, is_quote), kSpread4Quotes, out);
    }
    if (_mm256_testz_si256(is_quote, is_quote)) {
      return spread4(v, _mm256_or_si256(is_tab, drop), _mm256_or_si256(is_lf, drop), kSpread4Drops, out);
    }
    return spread_quotes_and_drops(block, v, is_tab, is_lf, is_quote, drop, out);
  }
}

// Each special byte's value at the index of its low nibble, so that a byte
// equals its entry only if it is special (entry 0 is 1, which 0x00 is not;
// bytes from 0x80 look up zero).  0x1A shares its nibble with LF.  A
// backslash at which the kernel stops has its nibble, 12, to itself.
template <unsigned char kStop>
constexpr char kBackslash = kStop == '\\' ? '\\' : 0;

template <unsigned char kStop>
AVX2 inline __m256i special_bytes(__m256i v) {
  constexpr char b = kBackslash<kStop>;
  const __m256i specials = _mm256_setr_epi8(1, 0, '"', 0, 0, 0, 0, 0, 0, '\t', '\n', 0, b, '\r', 0, 0,  //
                                            1, 0, '"', 0, 0, 0, 0, 0, 0, '\t', '\n', 0, b, '\r', 0, 0);
  return _mm256_cmpeq_epi8(_mm256_shuffle_epi8(specials, v), v);
}

// A block that holds a reading's stop byte (kStop, never at its first
// byte): converted from a copy in which the stop byte and all after it are
// plain, whose output, a byte each, is taken back.  Returns the stop's
// place in the block.
template <bool kCrlf, unsigned char kStop>
AVX2 inline __attribute__((always_inline)) unsigned convert_before_stop(__m256i v, unsigned stops,
                                                                        unsigned char*& out) {
  const Vectors* k = vectors();
  // The special bytes the 8-byte spread of separators cannot take, as the
  // loop of separators looks them up.
  const __m256i others = _mm256_setr_epi8(1, 0, '"', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, '\r', 0, 0,  //
                                          1, 0, '"', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, '\r', 0, 0);
  const auto at = static_cast<unsigned>(__builtin_ctz(stops));
  alignas(32) unsigned char copy[kStopCopy];
  v = _mm256_blendv_epi8(v, vec(k->plain),
                         _mm256_cmpgt_epi8(vec(k->index), _mm256_set1_epi8(static_cast<char>(at - 1))));
  _mm256_store_si256(reinterpret_cast<__m256i*>(copy), v);
  _mm256_store_si256(reinterpret_cast<__m256i*>(copy + 32), vec(k->plain));
  const __m256i is_special = special_bytes<kStop>(v);
  if (_mm256_testz_si256(is_special, is_special)) {
    store32(out, v);
    out += 32;
  } else if (kCrlf || !_mm256_testz_si256(_mm256_cmpeq_epi8(_mm256_shuffle_epi8(others, v), v), is_special)) {
    out = convert_quads<kCrlf>(copy, v, bits(is_special), out);
  } else {  // separators alone, as the loop of separators spreads them
    const __m256i is_tab = _mm256_cmpeq_epi8(v, vec(k->tab));
    out = spread8(_mm256_blendv_epi8(v, vec(k->comma), is_tab), is_special, kSpreadSeparators, vec(k->quote), out);
  }
  out -= 32 - at;
  return at;
}

// The stop bytes of a block, 0 without one.
template <unsigned char kStop>
AVX2 inline unsigned stop_bytes(__m256i v) {
  return bits(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(static_cast<char>(kStop))));
}

// A block that holds a stop byte (its special bytes marked in special): the
// quoted reading's kernel converts the bytes before the first and ends at it;
// the escaped reading's takes the backslash (take_backslash) and goes on
// after it where it can (returns true, p there).
template <bool kCrlf, bool kCtrlZ, unsigned char kStop>
AVX2 inline __attribute__((always_inline)) bool go_on_after_stop(const unsigned char*& p, __m256i v, unsigned special,
                                                                 unsigned stops, Escapes& escapes,
                                                                 unsigned char*& out) {
  if constexpr (kStop == '\\') {
    auto copy = [](unsigned char* to, const unsigned char* from) AVX2 { store32(to, load32(from)); };
    auto before = [&](unsigned char*& to) AVX2 { convert_before_stop<kCrlf, kStop>(v, stops, to); };
    return take_backslash<32, kCrlf, kCtrlZ>(p, special, stops, escapes, out, copy, before);
  } else {
    if ((stops & 1) == 0) p += convert_before_stop<kCrlf, kStop>(v, stops, out);
    return false;
  }
}

// Posix line ends out and line feeds alone in: blocks of tabs and line feeds
// take the 8-byte spread of separators.  Its loop and the other keep apart,
// so that each is laid out for its own common case.
template <bool kCtrlZ, unsigned char kStop>
AVX2 inline __attribute__((always_inline)) std::size_t convert_separators(const unsigned char* in, std::size_t n,
                                                                          unsigned char*& out_ref) {
  unsigned char* out = out_ref;
  // The same lookup as special_bytes() for the special bytes that the 8-byte
  // spread of separators cannot take: quotes and CRs (and a backslash stop).
  constexpr char b = kBackslash<kStop>;
  const __m256i others = _mm256_setr_epi8(1, 0, '"', 0, 0, 0, 0, 0, 0, 0, 0, 0, b, '\r', 0, 0,  //
                                          1, 0, '"', 0, 0, 0, 0, 0, 0, 0, 0, 0, b, '\r', 0, 0);
  const Vectors* k = vectors();
  const unsigned char* const end = in + n - kKernelMinInput;  // last block start
  const unsigned char* p = in;
  Escapes escapes;
  // A block after a backslash sequence begins where the sequence ends.
  for (std::size_t step = 32; p <= end; p += step, step = 32) {
    __m256i v = load32(p);
    __m256i is_special = special_bytes<kStop>(v);
    if constexpr (kCtrlZ) is_special = _mm256_or_si256(is_special, _mm256_cmpeq_epi8(v, vec(k->ctrl_z)));
    // Tested in the vector, the mask taken after: with the mask tested, GCC
    // 12 lays this copy out with a jump more (plain 0.355 to 0.386
    // instructions a byte).
    if (_mm256_testz_si256(is_special, is_special)) {
      store32(out, v);
      out += 32;
      continue;
    }
    auto special = bits(is_special);
    if constexpr (kCtrlZ) {
      if (bits(_mm256_cmpeq_epi8(v, vec(k->ctrl_z))) != 0) break;  // left to the converter
    }
    // When there are no others, the special mask is the separator mask: tabs
    // and line feeds (nine blocks in ten of real data).
    if (!_mm256_testz_si256(_mm256_cmpeq_epi8(_mm256_shuffle_epi8(others, v), v), is_special)) {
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
    } else {
      __m256i is_tab = _mm256_cmpeq_epi8(v, vec(k->tab));
      out = spread8(_mm256_blendv_epi8(v, vec(k->comma), is_tab), is_special, kSpreadSeparators, vec(k->quote), out);
    }
  }
  if constexpr (kStop == '\\') p = end_after_sequences(in, p, out);
  out_ref = out;
  return static_cast<std::size_t>(p - in);
}

// CR LF line ends out, or CR LF line ends in: blocks of tabs and line ends,
// at most one in each group of 8 (nine blocks in ten of real data), take the
// 8-byte spread of line ends.  With kDrops, line ends with CRs too; without,
// for input of line feeds alone, any block with a CR takes the 4-byte spread
// and the others 7 instructions fewer (realistic, Windows conventions: 2.22
// to 2.01 instructions a byte).
template <bool kCrlf, bool kCtrlZ, bool kDrops, unsigned char kStop>
AVX2 __attribute__((noinline)) std::size_t convert_lines(const unsigned char* in, std::size_t n,
                                                         unsigned char*& out_ref) {
  unsigned char* out = out_ref;
  const LineConstants c = line_constants();
  // The lookup of special_bytes() for the special bytes that the spread of
  // line ends cannot take but dropped CRs: quotes, CRs and, where it ends the
  // input, 0x1A.  With the tabs and line feeds it gives the special bytes,
  // and where the others are dropped CRs alone the block takes the spread of
  // line ends: fewer instructions than special_bytes() and a compare for 0x1A
  // (realistic CR LF input, Windows conventions: 2.25 to 2.19 a byte; 32-bit
  // Windows build, side by side under wine: 0.90 to 0.86 TSC ticks a byte).
  // A backslash stop is among them.
  // For input of line feeds alone tabs are looked up too, a compare fewer a
  // block without special bytes (plain, Windows conventions: 0.44 to 0.38
  // instructions a byte).
  constexpr char b = kBackslash<kStop>, z = kCtrlZ ? 0x1A : 0, t = kDrops ? 0 : '\t';
  const __m256i others = _mm256_setr_epi8(1, 0, '"', 0, 0, 0, 0, 0, 0, t, z, 0, b, '\r', 0, 0,  //
                                          1, 0, '"', 0, 0, 0, 0, 0, 0, t, z, 0, b, '\r', 0, 0);
  const unsigned char* const end = in + n - kKernelMinInput;  // last block start
  const unsigned char* p = in;
  Escapes escapes;
  // A block after a backslash sequence begins where the sequence ends.
  for (std::size_t step = 32; p <= end; p += step, step = 32) {
    __m256i v = load32(p);
    __m256i is_other = _mm256_cmpeq_epi8(_mm256_shuffle_epi8(others, v), v);
    __m256i is_tab = kDrops ? _mm256_cmpeq_epi8(v, c.tab) : _mm256_setzero_si256();
    __m256i is_lf = _mm256_cmpeq_epi8(v, c.lf);
    __m256i is_special = _mm256_or_si256(_mm256_or_si256(is_tab, is_lf), is_other);
    if (_mm256_testz_si256(is_special, is_special)) {
      store32(out, v);
      out += 32;
      continue;
    }
    if constexpr (!kDrops) {
      is_tab = _mm256_cmpeq_epi8(v, c.tab);
      is_other = _mm256_andnot_si256(is_tab, is_other);
    }
    __m256i drop = _mm256_setzero_si256();
    if constexpr (kDrops) {
      drop = _mm256_and_si256(_mm256_cmpeq_epi8(v, c.cr), _mm256_cmpeq_epi8(load32(p + 1), c.lf));  // CR before LF
    }
    // No quote, lone CR or end mark (the others are dropped CRs alone): each
    // group's line end sum tells how many line ends it holds.
    if (__builtin_expect(_mm256_testc_si256(drop, is_other), 1)) {
      __m256i sums = kDrops ? line_sums(c, is_lf, drop) : line_sums(c, is_lf);
      if (__builtin_expect(one_line_end_a_group(c, sums), 1)) {
        out = spread_lines<kCrlf>(c, v, is_tab, sums, out);
        continue;
      }
    }
    if constexpr (kCtrlZ) {
      if (bits(_mm256_cmpeq_epi8(v, c.ctrl_z)) != 0) break;  // left to the converter
    }
    if constexpr (kStop != 0) {
      if (unsigned stops = stop_bytes<kStop>(v); stops != 0) {
        const unsigned char* block = p;
        if (!go_on_after_stop<kCrlf, kCtrlZ, kStop>(p, v, bits(is_special), stops, escapes, out)) break;
        step = static_cast<std::size_t>(p - block);
        p = block;
        continue;
      }
    }
    out = convert_quads<kCrlf>(p, v, bits(is_special), out);
  }
  if constexpr (kStop == '\\') p = end_after_sequences(in, p, out);
  out_ref = out;
  return static_cast<std::size_t>(p - in);
}

}  // namespace

// The stream's line ends choose the loop, once (StreamKernel): CR LF input
// takes the loop of line ends with dropped CRs under either conventions.
template <bool kCrlf, bool kCtrlZ, unsigned char kStop, bool kCrlfInput>
AVX2 std::size_t convert_avx2(const unsigned char* in, std::size_t n, unsigned char*& out) {
  if (n < kKernelMinInput) return 0;
  if constexpr (kCrlfInput) return convert_lines<kCrlf, kCtrlZ, true, kStop>(in, n, out);
  if constexpr (kCrlf) return convert_lines<kCrlf, kCtrlZ, false, kStop>(in, n, out);
  return convert_separators<kCtrlZ, kStop>(in, n, out);
}

extern const KernelTable kAvx2Kernels = TSV2CSV_KERNEL_TABLE(convert_avx2);

}  // namespace tsv2csv
