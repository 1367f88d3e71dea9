// The lookup tables of the vector kernels.  They depend only on the text
// conventions, not on the instruction set, so every kernel file shares these
// (inline variables: one copy in the program, built at compile time).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tsv2csv {

// The tables hold output bytes as words and shuffle patterns in memory order.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the kernel tables assume little-endian byte order");

constexpr std::uint32_t pack(unsigned char a, unsigned char b = 0, unsigned char c = 0, unsigned char d = 0) {
  return std::uint32_t{a} | std::uint32_t{b} << 8 | std::uint32_t{c} << 16 | std::uint32_t{d} << 24;
}

// The output of each byte inside a record, as one 4-byte store and a length.
// A line feed also writes the next record's opening quote: a kernel always
// leaves input to come, so that record does begin.  A CR is written unless a
// line feed follows it; the caller decides that with its look-ahead.
struct ByteTable {
  std::array<std::uint32_t, 256> word{};
  std::array<unsigned char, 256> len{};
};

constexpr ByteTable make_byte_table(bool crlf) {
  ByteTable t;
  for (unsigned b = 0; b < 256; ++b) {
    t.word[b] = pack(static_cast<unsigned char>(b));
    t.len[b] = 1;
  }
  t.word['\t'] = pack('"', ',', '"');
  t.len['\t'] = 3;
  t.word['\n'] = crlf ? pack('"', '\r', '\n', '"') : pack('"', '\n', '"');
  t.len['\n'] = crlf ? 4 : 3;
  t.word['"'] = pack('"', '"');
  t.len['"'] = 2;
  return t;
}

template <bool kCrlf>
inline constexpr ByteTable kByteTable = make_byte_table(kCrlf);

// The same for kernels that mark only the CRs directly before a line feed:
// a marked CR is dropped.
constexpr ByteTable make_marked_table(bool crlf) {
  ByteTable t = make_byte_table(crlf);
  t.len['\r'] = 0;
  return t;
}

template <bool kCrlf>
inline constexpr ByteTable kMarkedTable = make_marked_table(kCrlf);

// Blocks whose only special bytes are tabs and line feeds (Posix line ends),
// or quotes: for each 8-bit mask of those bytes in an 8-byte group, the
// shuffle that spreads the group (in bytes 0-7 of a register whose bytes 8-15
// are quotes, tabs already replaced by commas) into its output, and the
// output's length.
// An entry is 32 bytes so that the mask, shifted into place, is the entry's
// offset without a multiply: the output is at most 24 bytes (eight tabs), so
// the tail's pattern, read from byte 16 as 16 bytes, ends in the length and
// flag, which only ever shuffle bytes past the output (as in Line8 below).
struct alignas(32) Spread8 {
  unsigned char pattern[24]{};
  unsigned char len = 0;
  unsigned char tail = 0;  // 1 if the output is longer than 16 bytes
  unsigned char unused[6]{};
};
struct Spread8Table {
  Spread8 entry[256];
};
constexpr unsigned kSpread8Shift = 5;
static_assert(sizeof(Spread8) == 1u << kSpread8Shift);

// A separator becomes quote, separator, quote; a quote becomes two quotes.
enum class Mark { separator, quote };

constexpr Spread8Table make_spread8_table(Mark mark) {
  Spread8Table t;
  for (unsigned mask = 0; mask < 256; ++mask) {
    Spread8& e = t.entry[mask];
    unsigned k = 0;
    for (unsigned char j = 0; j < 8; ++j) {
      bool marked = (mask >> j & 1) != 0;
      if (marked) e.pattern[k++] = 8;
      e.pattern[k++] = j;
      if (marked && mark == Mark::separator) e.pattern[k++] = 8;
    }
    e.len = static_cast<unsigned char>(k);
    e.tail = k > 16;
    while (k < sizeof e.pattern) e.pattern[k++] = 0x80;
  }
  return t;
}

inline constexpr Spread8Table kSpreadSeparators = make_spread8_table(Mark::separator);
inline constexpr Spread8Table kDoubleQuotes = make_spread8_table(Mark::quote);

// Blocks whose only special bytes are tabs and line ends (a line feed, with
// or without the CR before it), at most one in each group of 8, are spread 8
// bytes at a time too, by entries that know where the line end is.  A
// group's line end is coded by the sum of its line feed's and dropped CR's
// weights: 0 for none, 16 + p for a line feed at p, 24 + p for a line feed at
// p with its CR at p - 1, and 24 for a CR at 7 that the next group's line
// feed follows.  A sum of 32 or more is a group with two line ends; the
// others, less the bias of 15 where it is not 0, are the codes 0-16 of the
// table's rows, each row indexed by the group's mask of tabs.
// The shuffle reads the group from bytes 0-7 of its register and
// kLineSource from bytes 8-15: the quote, the CR that CR LF line ends write
// and the comma of a tab come from there, the line feed is the input's own.
constexpr unsigned char kLineFeedWeight[8] = {16, 17, 18, 19, 20, 21, 22, 23};
constexpr unsigned char kDroppedCrWeight[8] = {8, 8, 8, 8, 8, 8, 8, 24};
constexpr unsigned kLineCodeBias = 15;
constexpr unsigned kManyLineEnds = 32;
constexpr unsigned kLineCodes = 17;
constexpr unsigned char kLineSource[8] = {'"', '\r', ',', 0, 0, 0, 0, 0};
enum : unsigned char { kSourceQuote = 8, kSourceCr = 9, kSourceComma = 10 };

// Entries of 32 bytes: the output is at most 25 bytes (seven tabs and a CR LF
// line end), so the tail's pattern, read from byte 16 as 16 bytes, ends in
// the length and flag, which only ever shuffle bytes past the output.
struct alignas(32) Line8 {
  unsigned char pattern[25]{};
  unsigned char len = 0;
  unsigned char tail = 0;  // 1 if the output is longer than 16 bytes
  unsigned char unused[5]{};
};
struct Line8Table {
  Line8 entry[kLineCodes * 256];  // the code times 256, plus the mask of tabs
};
constexpr unsigned kLine8Shift = 5;
static_assert(sizeof(Line8) == 1u << kLine8Shift);

// Where a code's line feed and dropped CR are; -1 for none.
constexpr int line_feed_of(unsigned code) { return code == 0 || code == 9 ? -1 : static_cast<int>((code - 1) % 8); }
constexpr int dropped_cr_of(unsigned code) { return code < 9 ? -1 : code == 9 ? 7 : static_cast<int>(code) - 10; }

// The weights give the codes the rows are built for.
constexpr bool codes_match_weights() {
  for (int p = 0; p < 8; ++p) {
    unsigned lf = kLineFeedWeight[p] - kLineCodeBias;
    if (line_feed_of(lf) != p || dropped_cr_of(lf) != -1) return false;
    if (p == 0) continue;
    unsigned crlf = kLineFeedWeight[p] + kDroppedCrWeight[p - 1] - kLineCodeBias;
    if (line_feed_of(crlf) != p || dropped_cr_of(crlf) != p - 1) return false;
  }
  unsigned cr = kDroppedCrWeight[7] - kLineCodeBias;
  return line_feed_of(cr) == -1 && dropped_cr_of(cr) == 7;
}
static_assert(codes_match_weights());

constexpr Line8Table make_line8_table(bool crlf) {
  Line8Table t;
  for (unsigned code = 0; code < kLineCodes; ++code) {
    const int lf = line_feed_of(code), cr = dropped_cr_of(code);
    for (unsigned tabs = 0; tabs < 256; ++tabs) {
      Line8& e = t.entry[code * 256 + tabs];
      unsigned k = 0;
      for (unsigned char j = 0; j < 8; ++j) {
        if (j == cr) continue;
        if (j == lf) {
          e.pattern[k++] = kSourceQuote;
          if (crlf) e.pattern[k++] = kSourceCr;
          e.pattern[k++] = j;
          e.pattern[k++] = kSourceQuote;
        } else if ((tabs >> j & 1) != 0) {
          e.pattern[k++] = kSourceQuote;
          e.pattern[k++] = kSourceComma;
          e.pattern[k++] = kSourceQuote;
        } else {
          e.pattern[k++] = j;
        }
      }
      e.len = static_cast<unsigned char>(k);
      e.tail = k > 16;
      while (k < sizeof e.pattern) e.pattern[k++] = 0x80;
    }
  }
  return t;
}

template <bool kCrlf>
inline constexpr Line8Table kSpreadLines = make_line8_table(kCrlf);

// Any other block is spread 4 bytes at a time.  Each byte carries two key
// bits, A and B, whose four values stand for four kinds of byte; a group's
// key holds the A bits of its bytes in bits 0-3 and the B bits in 4-7.  The
// shuffle reads the group from bytes 0-3 of its register and the constants
// of kQuadConstants from bytes 4-7, and writes at most 16 bytes.
enum class Out : unsigned char { byte, quote, comma, cr, lf };
constexpr unsigned char kQuadSource[] = {4, 4, 5, 6, 7};  // where each Out is read, but byte
constexpr std::uint32_t kQuadConstants = pack('"', ',', '\r', '\n');

struct alignas(32) Spread4 {
  unsigned char pattern[16]{};
  unsigned char len = 0;
  unsigned char unused[15]{};
};
struct Spread4Table {
  Spread4 entry[256];
};
constexpr unsigned kSpread4Shift = 5;
static_assert(sizeof(Spread4) == 1u << kSpread4Shift);

// What a byte of each kind becomes: at most 4 bytes, and a length.
struct Kind {
  Out out[4];
  unsigned char len;
};

// kinds: the output of a byte with key bits (A, B) = (0,0), (1,0), (0,1), (1,1).
constexpr Spread4Table make_spread4_table(const Kind (&kinds)[4]) {
  Spread4Table t;
  for (unsigned key = 0; key < 256; ++key) {
    Spread4& e = t.entry[key];
    unsigned k = 0;
    for (unsigned char j = 0; j < 4; ++j) {
      const Kind& kind = kinds[(key >> j & 1) | (key >> (j + 4) & 1) << 1];
      for (unsigned char m = 0; m < kind.len; ++m) {
        Out o = kind.out[m];
        e.pattern[k++] = o == Out::byte ? j : kQuadSource[static_cast<unsigned>(o)];
      }
    }
    e.len = static_cast<unsigned char>(k);
    while (k < 16) e.pattern[k++] = 0x80;
  }
  return t;
}

// A CR directly before a line feed is dropped; any other CR is plain content.
// Posix: A marks separators (tabs already replaced by commas), B quotes, both
// a dropped CR.
inline constexpr Spread4Table kSpread4Posix = make_spread4_table({
    {{Out::byte}, 1},
    {{Out::quote, Out::byte, Out::quote}, 3},
    {{Out::quote, Out::quote}, 2},
    {{}, 0},
});
// CR LF line ends: A marks tabs, B line feeds, and both either quotes (in the
// first table) or dropped CRs (in the second); a group with a quote and a
// dropped CR takes the third table, or with a tab too the byte loop.
constexpr Kind kTab{{Out::quote, Out::comma, Out::quote}, 3};
constexpr Kind kLineEnd{{Out::quote, Out::cr, Out::lf, Out::quote}, 4};
inline constexpr Spread4Table kSpread4Quotes = make_spread4_table({
    {{Out::byte}, 1},
    kTab,
    kLineEnd,
    {{Out::quote, Out::quote}, 2},
});
inline constexpr Spread4Table kSpread4Drops = make_spread4_table({
    {{Out::byte}, 1},
    kTab,
    kLineEnd,
    {{}, 0},
});
// A group with quotes and dropped CRs but no tab (a quoted field's closing
// quote before a CR LF line end, as writers that quote every field end their
// records): A marks quotes, B line feeds, both dropped CRs.
inline constexpr Spread4Table kSpread4QuotesDrops = make_spread4_table({
    {{Out::byte}, 1},
    {{Out::quote, Out::quote}, 2},
    kLineEnd,
    {{}, 0},
});

}  // namespace tsv2csv
