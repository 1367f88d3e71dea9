// The tables of the UTF-16 kernels that compact the UTF-8 of BMP characters
// built in fixed-size lanes.  Shared by every instruction set with a byte
// shuffle (inline: one copy a program).
#pragma once

#include <array>

namespace tsv2csv {

// Four characters, each in a 4-byte lane, its bytes first.  The key has two
// bits a character (bit 0: at least U+0080, bit 1: at least U+0800), so a
// character takes 1 + its two bits of bytes.
struct Utf8Compaction {
  std::array<std::array<unsigned char, 16>, 256> shuffle{};  // 0x80: no byte
  std::array<unsigned char, 256> len{};
};

constexpr Utf8Compaction make_utf8_compaction() {
  Utf8Compaction t;
  for (unsigned key = 0; key < 256; ++key) {
    unsigned n = 0;
    for (unsigned lane = 0; lane < 4; ++lane) {
      const unsigned bits = key >> (2 * lane) & 3;
      const unsigned bytes = bits == 0 ? 1 : bits == 1 ? 2 : 3;  // 2 (U+0800 but not U+0080) never occurs
      for (unsigned b = 0; b < bytes; ++b) t.shuffle[key][n++] = static_cast<unsigned char>(4 * lane + b);
    }
    for (unsigned k = n; k < 16; ++k) t.shuffle[key][k] = 0x80;
    t.len[key] = static_cast<unsigned char>(n);
  }
  return t;
}

inline constexpr Utf8Compaction kUtf8Compaction = make_utf8_compaction();

// Eight characters below U+0800, each in a 2-byte lane, its bytes first.  Bit
// i of the key is set when character i takes both bytes.
struct Utf8Compaction2 {
  std::array<std::array<unsigned char, 16>, 256> shuffle{};  // 0x80: no byte
  std::array<unsigned char, 256> len{};
};

constexpr Utf8Compaction2 make_utf8_compaction2() {
  Utf8Compaction2 t;
  for (unsigned key = 0; key < 256; ++key) {
    unsigned n = 0;
    for (unsigned lane = 0; lane < 8; ++lane) {
      t.shuffle[key][n++] = static_cast<unsigned char>(2 * lane);
      if (key >> lane & 1) t.shuffle[key][n++] = static_cast<unsigned char>(2 * lane + 1);
    }
    for (unsigned k = n; k < 16; ++k) t.shuffle[key][k] = 0x80;
    t.len[key] = static_cast<unsigned char>(n);
  }
  return t;
}

inline constexpr Utf8Compaction2 kUtf8Compaction2 = make_utf8_compaction2();

}  // namespace tsv2csv
