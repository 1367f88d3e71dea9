// The output of each UTF-16 unit that needs converting, shared by the unit
// kernels; each file includes its own copy (internal linkage).
#pragma once

#include <cstdint>
#include <initializer_list>

namespace tsv2csv {
namespace {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the tables assume a little-endian host");

template <bool kBigEndian>
unsigned load_unit(const unsigned char* p) {
  return kBigEndian ? unsigned{p[0]} << 8 | p[1] : unsigned{p[1]} << 8 | p[0];
}

// What each unit below 0x100 writes inside a record, up to 4 units in one
// 8-byte store, and the length.  A line feed also writes the next record's
// opening quote; a CR is written unless a line feed follows, which the caller
// decides with its look-ahead.  Other units are copied.
struct UnitTable {
  std::uint64_t word[256]{};
  unsigned char len[256]{};
};

template <bool kBigEndian>
constexpr std::uint64_t pack_units(std::initializer_list<unsigned> units) {
  // Little-endian host order, as on every target of the fast paths.
  std::uint64_t w = 0;
  unsigned shift = 0;
  for (unsigned u : units) {
    std::uint64_t bytes = kBigEndian ? (u >> 8 | (u & 0xFF) << 8) : u;
    w |= bytes << shift;
    shift += 16;
  }
  return w;
}

template <bool kBigEndian, bool kCrlf>
constexpr UnitTable make_unit_table() {
  UnitTable t;
  for (unsigned u = 0; u < 256; ++u) {
    t.word[u] = pack_units<kBigEndian>({u});
    t.len[u] = 2;
  }
  const unsigned tab = '\t', lf = '\n', quote = '"';
  t.word[tab] = pack_units<kBigEndian>({'"', ',', '"'});
  t.len[tab] = 6;
  t.word[lf] = kCrlf ? pack_units<kBigEndian>({'"', '\r', '\n', '"'}) : pack_units<kBigEndian>({'"', '\n', '"'});
  t.len[lf] = kCrlf ? 8 : 6;
  t.word[quote] = pack_units<kBigEndian>({'"', '"'});
  t.len[quote] = 4;
  return t;
}

template <bool kBigEndian, bool kCrlf>
constexpr UnitTable kUnitTable = make_unit_table<kBigEndian, kCrlf>();

}  // namespace
}  // namespace tsv2csv
