// Tables that do not depend on the instruction set, shared by the vector
// kernels.  Each kernel file includes its own copy (internal linkage), so none
// is compiled with another file's instruction set.
#pragma once

#include <array>
#include <cstdint>

namespace tsv2csv {
namespace {

// The output of each byte inside a record, as one 4-byte store and a length.
// A line feed also writes the next record's opening quote: a kernel always
// leaves input to come, so that record does begin.  A CR is written unless a
// line feed follows it; the caller decides that with its look-ahead.
struct ByteTable {
  std::array<std::uint32_t, 256> word{};
  std::array<unsigned char, 256> len{};
};

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "pack() lays out bytes for a little-endian store");

constexpr std::uint32_t pack(unsigned char a, unsigned char b = 0, unsigned char c = 0) {
  // Little-endian byte order, as on every target of the vector kernels.
  return std::uint32_t{a} | std::uint32_t{b} << 8 | std::uint32_t{c} << 16;
}

constexpr ByteTable make_byte_table() {
  ByteTable t;
  for (unsigned b = 0; b < 256; ++b) {
    t.word[b] = pack(static_cast<unsigned char>(b));
    t.len[b] = 1;
  }
  t.word['\t'] = pack('"', ',', '"');
  t.len['\t'] = 3;
  t.word['\n'] = pack('"', '\n', '"');
  t.len['\n'] = 3;
  t.word['"'] = pack('"', '"');
  t.len['"'] = 2;
  return t;
}

constexpr ByteTable kByteTable = make_byte_table();

// For each 8-bit mask of marked bytes in an 8-byte group: the shuffle that
// spreads the group (in bytes 0-7 of a register whose bytes 8-15 are quotes)
// into its output, and the output's length.  An entry is 64 bytes so that the
// mask, shifted into place, is the entry's offset without a multiply.
struct alignas(64) Spread {
  unsigned char pattern[32]{};
  unsigned char len = 0;
  unsigned char unused[31]{};
};
struct SpreadTable {
  Spread entry[256];
};
constexpr unsigned kEntryShift = 6;
constexpr std::uint64_t kEntryMask = 0xFFu << kEntryShift;
static_assert(sizeof(Spread) == 1u << kEntryShift);

// A separator becomes quote, separator, quote (tabs are replaced by commas
// before the shuffle, line feeds stay); a quote becomes two quotes.
enum class Mark { separator, quote };

constexpr SpreadTable make_spread_table(Mark mark) {
  SpreadTable t;
  for (unsigned mask = 0; mask < 256; ++mask) {
    Spread& e = t.entry[mask];
    unsigned k = 0;
    for (unsigned char j = 0; j < 8; ++j) {
      bool marked = (mask >> j & 1) != 0;
      if (marked) e.pattern[k++] = mark == Mark::separator ? 8 : j;
      e.pattern[k++] = j;
      if (marked && mark == Mark::separator) e.pattern[k++] = 8;
    }
    e.len = static_cast<unsigned char>(k);
    while (k < 32) e.pattern[k++] = 0x80;
  }
  return t;
}

constexpr SpreadTable kSpreadSeparators = make_spread_table(Mark::separator);
constexpr SpreadTable kDoubleQuotes = make_spread_table(Mark::quote);

}  // namespace
}  // namespace tsv2csv
