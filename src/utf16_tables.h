// The tables of the UTF-16 kernels that compact the UTF-8 of BMP characters
// built in fixed-size lanes, shared by every instruction set with a byte
// shuffle, and the x86 kernels' constants (inline: one copy a program).
#pragma once

#include <array>
#include <cstdint>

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

// The x86 kernels' vector constants, kLanes units of each.  They are read
// from memory where they are used: GCC 12 builds each splatted constant from
// an immediate in 3 instructions, inside the loop (AVX2, realistic UTF-16
// export: 1.17 against 0.95 instructions a byte), and 32-bit x86 has 8 vector
// registers, too few to keep them.
template <unsigned kLanes>
struct alignas(2 * kLanes) Utf16Constants {
  std::uint16_t below80[kLanes], below800[kLanes], surrogate_bits[kLanes], surrogate[kLanes], ctrl_z[kLanes],
      low6[kLanes], c0[kLanes], e0[kLanes], cont[kLanes], low6_bits[kLanes], low_byte[kLanes], x7f[kLanes], x80[kLanes],
      x800[kLanes];
};

template <unsigned kLanes>
constexpr Utf16Constants<kLanes> make_utf16_constants() {
  Utf16Constants<kLanes> u{};
  for (unsigned j = 0; j < kLanes; ++j) {
    u.below80[j] = 0xFF80;  // bits that a unit below U+0080 does not have
    u.below800[j] = 0xF800;
    u.surrogate_bits[j] = 0xF800;
    u.surrogate[j] = 0xD800;
    u.ctrl_z[j] = 0x1A;
    u.low6[j] = 0x3F00;  // the low 6 bits, moved to byte 1
    u.c0[j] = 0x80C0;    // the lead and continuation marks of a 2-byte sequence
    u.e0[j] = 0x80E0;    // those of the first two bytes of a 3-byte sequence
    u.cont[j] = 0x0080;
    u.low6_bits[j] = 0x003F;
    u.low_byte[j] = 0x00FF;
    u.x7f[j] = 0x7F;
    u.x80[j] = 0x80;
    u.x800[j] = 0x800;
  }
  return u;
}

template <unsigned kLanes>
inline constexpr Utf16Constants<kLanes> kUtf16Constants = make_utf16_constants<kLanes>();

// Hidden from the optimizer, so that it reads the constants from memory.
template <unsigned kLanes>
inline const Utf16Constants<kLanes>* utf16_constants() {
  const Utf16Constants<kLanes>* u = &kUtf16Constants<kLanes>;
  __asm__("" : "+r"(u));
  return u;
}

}  // namespace tsv2csv
