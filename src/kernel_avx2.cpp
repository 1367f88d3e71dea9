// AVX2: classify 32 bytes at a time and spread each block into its output by
// shuffle patterns looked up by the marks of its special bytes, which costs
// the same at any density.  Blocks whose only special bytes are tabs and line
// feeds under Posix line ends (most blocks of real data), tabs alone under CR
// LF line ends, or quotes alone are spread 8 bytes at a time; every other
// block (CR LF line ends in or out, lone CRs, mixes with quotes) 4 bytes at a
// time.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "kernel.h"
#include "kernel_byte_loop.h"
#include "kernel_quotes_and_drops_ssse3.h"
#include "kernel_tables.h"

// Every function here is compiled for the same instruction set, so that
// they inline into each other; kernel_x86.cpp checks the CPU for all of it.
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
  std::uint32_t key_a[8], key_b[8], quad[8];
  std::uint16_t entry_size[16];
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
  }
  for (int j = 0; j < 8; ++j) {
    v.key_a[j] = 0x08040201;  // the A bit of byte j of a group is bit j of its key
    v.key_b[j] = 0x80402010;  // the B bit is bit 4 + j
    v.quad[j] = kQuadConstants;
  }
  for (auto& size : v.entry_size) size = sizeof(Spread4);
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

// The table entry of byte `k` of a word of 8-bit keys, for entries of
// 1 << kShift bytes.  Word-sized: 64-bit masks cost two shifts on 32-bit x86.
template <unsigned kShift, unsigned kByte>
inline const unsigned char* entry_of(const void* table, std::size_t keys) {
  constexpr std::size_t kMask = std::size_t{0xFF} << kShift;
  const auto* base = static_cast<const unsigned char*>(table);
  if constexpr (kByte * 8 >= kShift) {
    return base + (keys >> (kByte * 8 - kShift) & kMask);
  } else {
    return base + (keys << (kShift - kByte * 8) & kMask);
  }
}

// Two 16-byte patterns, one for each lane.
AVX2 inline __m256i pattern_pair(const unsigned char* a, const unsigned char* b, int half = 0) {
  const auto* pa = reinterpret_cast<const __m128i*>(a) + half;
  const auto* pb = reinterpret_cast<const __m128i*>(b) + half;
  return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_load_si128(pa)), _mm_load_si128(pb), 1);
}

// The groups' entries, from the separators' byte masks.  Each group's mask,
// summed from its bytes' bits and shifted, is its entry's offset: fewer
// instructions than taking it from a movemask; the table's address is added
// in the vector too.
struct Entries8 {
  const unsigned char* e[4];
};

AVX2 inline Entries8 entries8(__m256i marks, const Spread8Table& table) {
  const Vectors* k = vectors();
  __m256i offsets =
      _mm256_slli_epi64(_mm256_sad_epu8(_mm256_and_si256(marks, vec(k->bit)), _mm256_setzero_si256()), kSpread8Shift);
  auto base = reinterpret_cast<std::uintptr_t>(table.entry);
  alignas(32) std::uintptr_t lanes[32 / sizeof(std::uintptr_t)];
  if constexpr (sizeof(std::uintptr_t) == 8) {
    offsets = _mm256_add_epi64(offsets, _mm256_set1_epi64x(static_cast<long long>(base)));
  } else {
    offsets = _mm256_add_epi32(offsets, _mm256_set1_epi32(static_cast<int>(base)));  // low halves, little-endian
  }
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), offsets);
  constexpr std::size_t kStep = 8 / sizeof(std::uintptr_t);
  Entries8 r;
  for (std::size_t g = 0; g < 4; ++g) r.e[g] = reinterpret_cast<const unsigned char*>(lanes[g * kStep]);
  return r;
}

// Spreads a 32-byte block, four groups of 8, by its marked bytes (tabs
// already replaced by commas).  One shuffle takes two groups, one in each
// lane, from a register that holds quotes above each group.  A group's output
// is at most 16 bytes unless it holds more than 4 separators: then a second
// shuffle gives bytes 16-23.  Those tails are stored first and the heads
// after them, in group order, so that each group's correct bytes overwrite
// the slack of the stores before.
AVX2 inline unsigned char* spread8(__m256i block, __m256i marks, const Spread8Table& table, __m256i quotes,
                                   unsigned char* out) {
  Entries8 x = entries8(marks, table);
  __m256i even = _mm256_unpacklo_epi64(block, quotes);  // groups 0 and 2
  __m256i odd = _mm256_unpackhi_epi64(block, quotes);   // groups 1 and 3
  constexpr std::size_t kLen = offsetof(Spread8, len), kTail = offsetof(Spread8, tail);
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

// Spreads a 32-byte block, eight groups of 4, by the key bits a and b of its
// bytes (each byte of a and b all ones or all zeros).  Each byte's bits are
// put at their places in its group's key and summed per group into the
// offset of the group's entry; interleaving the block with the constants
// puts each group beside them.
AVX2 inline unsigned char* spread4(__m256i block, __m256i a, __m256i b, const Spread4Table& table, unsigned char* out) {
  const Vectors* k = vectors();
  __m256i bits = _mm256_or_si256(_mm256_and_si256(a, vec(k->key_a)), _mm256_and_si256(b, vec(k->key_b)));
  __m256i offsets = _mm256_madd_epi16(_mm256_maddubs_epi16(bits, vec(k->ones)), vec(k->entry_size));
  alignas(32) std::uint32_t offset[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(offset), offsets);
  const __m256i constants = vec(k->quad);
  __m256i lo = _mm256_unpacklo_epi32(block, constants);  // groups 0 and 4 in bytes 0-7 of their lanes
  __m256i hi = _mm256_unpackhi_epi32(block, constants);  // groups 2 and 6
  __m256i lo1 = _mm256_unpackhi_epi64(lo, lo);           // groups 1 and 5
  __m256i hi1 = _mm256_unpackhi_epi64(hi, hi);           // groups 3 and 7
  const auto* base = reinterpret_cast<const unsigned char*>(table.entry);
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

// Any block with special bytes (marked in special) but the separators that
// spread8 takes; reads block[32].  Quotes alone take spread8 too.
template <bool kCrlf>
AVX2 inline unsigned char* convert_quads(const unsigned char* block, __m256i v, unsigned special, unsigned char* out) {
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
    return convert_quotes_and_drops<32>(block, bits(is_tab), bits(is_lf), bits(is_quote), bits(drop), out);
  }
}

}  // namespace

template <bool kCrlf, bool kCtrlZ, unsigned char kStop>
AVX2 std::size_t convert_avx2(const unsigned char* in, std::size_t n, unsigned char*& out_ref) {
  if (n < kKernelMinInput) return 0;
  unsigned char* out = out_ref;
  // Each special byte's value at the index of its low nibble, so that a byte
  // equals its entry only if it is special (entry 0 is 1, which 0x00 is not;
  // bytes from 0x80 look up zero).  0x1A shares its nibble with LF.
  // A backslash at which the kernel stops has its nibble, 12, to itself, and
  // is among the others, so that only blocks with others look for the stop.
  constexpr char kBackslash = kStop == '\\' ? '\\' : 0;
  const __m256i specials = _mm256_setr_epi8(1, 0, '"', 0, 0, 0, 0, 0, 0, '\t', '\n', 0, kBackslash, '\r', 0, 0,  //
                                            1, 0, '"', 0, 0, 0, 0, 0, 0, '\t', '\n', 0, kBackslash, '\r', 0, 0);
  const __m256i others =
      _mm256_setr_epi8(1, 0, '"', 0, 0, 0, 0, 0, 0, 0, kCrlf ? '\n' : 0, 0, kBackslash, '\r', 0, 0,  //
                       1, 0, '"', 0, 0, 0, 0, 0, 0, 0, kCrlf ? '\n' : 0, 0, kBackslash, '\r', 0, 0);
  const Vectors* k = vectors();
  // The block converted from a stop block's copy, as the loop converts one.
  auto convert = [&](const unsigned char* block, __m256i v, __m256i is_special) AVX2 {
    if (!_mm256_testz_si256(_mm256_cmpeq_epi8(_mm256_shuffle_epi8(others, v), v), is_special)) {
      out = convert_quads<kCrlf>(block, v, bits(is_special), out);
    } else {
      __m256i is_tab = kCrlf ? is_special : _mm256_cmpeq_epi8(v, vec(k->tab));
      out = spread8(_mm256_blendv_epi8(v, vec(k->comma), is_tab), is_special, kSpreadSeparators, vec(k->quote), out);
    }
  };
  const unsigned char* const end = in + n - kKernelMinInput;  // last block start
  const unsigned char* p = in;
  for (; p <= end; p += 32) {
    __m256i v = load32(p);
    __m256i is_special = _mm256_cmpeq_epi8(_mm256_shuffle_epi8(specials, v), v);
    if constexpr (kCtrlZ) is_special = _mm256_or_si256(is_special, _mm256_cmpeq_epi8(v, vec(k->ctrl_z)));
    // Tested in the vector, the mask taken after: with the mask tested, GCC
    // 12 lays this copy out with a jump more (plain 0.355 to 0.386
    // instructions a byte).
    if (_mm256_testz_si256(is_special, is_special)) {
      store32(out, v);
      out += 32;
      continue;
    }
    if constexpr (kCtrlZ) {
      if (bits(_mm256_cmpeq_epi8(v, vec(k->ctrl_z))) != 0) break;  // left to the converter
    }
    if constexpr (kStop != 0) {
      const __m256i is_other = _mm256_cmpeq_epi8(_mm256_shuffle_epi8(others, v), v);
      if (!_mm256_testz_si256(is_other, is_special)) {
        if (unsigned stops = bits(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(static_cast<char>(kStop)))); stops != 0) {
          // Converted from a copy in which the stop byte and all after it
          // are plain; their output, a byte each, is taken back.
          const auto at = static_cast<unsigned>(__builtin_ctz(stops));
          if (at == 0) break;
          alignas(32) unsigned char copy[kStopCopy];
          v = _mm256_blendv_epi8(v, vec(k->plain),
                                 _mm256_cmpgt_epi8(vec(k->index), _mm256_set1_epi8(static_cast<char>(at - 1))));
          _mm256_store_si256(reinterpret_cast<__m256i*>(copy), v);
          _mm256_store_si256(reinterpret_cast<__m256i*>(copy + 32), vec(k->plain));
          is_special = _mm256_cmpeq_epi8(_mm256_shuffle_epi8(specials, v), v);
          if (_mm256_testz_si256(is_special, is_special)) {
            store32(out, v);
            out += 32;
          } else {
            convert(copy, v, is_special);
          }
          out -= 32 - at;
          p += at;
          break;
        }
      }
    }
    // The same lookup for the special bytes that the 8-byte spread of
    // separators cannot take: quotes, CRs and, under CR LF line ends, line
    // feeds (its 1-bit marks cannot tell a line end from a tab).  When there
    // are none, the special mask is the separator mask: tabs and line feeds,
    // or under CR LF line ends tabs alone (two blocks in three of real data).
    auto special = bits(is_special);
    if (!_mm256_testz_si256(_mm256_cmpeq_epi8(_mm256_shuffle_epi8(others, v), v), is_special)) {
      out = convert_quads<kCrlf>(p, v, special, out);
    } else {
      __m256i is_tab = kCrlf ? is_special : _mm256_cmpeq_epi8(v, vec(k->tab));
      out = spread8(_mm256_blendv_epi8(v, vec(k->comma), is_tab), is_special, kSpreadSeparators, vec(k->quote), out);
    }
  }
  out_ref = out;
  return static_cast<std::size_t>(p - in);
}

extern const KernelTable kAvx2Kernels = TSV2CSV_KERNEL_TABLE(convert_avx2);

}  // namespace tsv2csv
