// The quoted kernel's algorithm, written once over a thin layer of vector
// operations that each instruction set's file supplies (Isa: classify() a
// 64-byte block into bit masks, one bit a byte, and store_commas() 64 bytes
// with every tab made a comma).  The file defines QUOTED_TARGET, the target
// attribute of its instruction set, before it includes this; everything here
// has internal linkage, so no function is compiled with another file's
// instruction set.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel.h"

namespace tsv2csv {
namespace {

struct BlockMasks {
  std::uint64_t quote, sep, lf, cr, ctrl_z;  // sep: tab, line feed or CR
};

// Bit i: the XOR of bits 0 to i, so that a quote opens and the next closes.
QUOTED_TARGET inline std::uint64_t prefix_xor(std::uint64_t x) {
  x ^= x << 1;
  x ^= x << 2;
  x ^= x << 4;
  x ^= x << 8;
  x ^= x << 16;
  x ^= x << 32;
  return x;
}

QUOTED_TARGET inline unsigned lowest(std::uint64_t x) { return static_cast<unsigned>(__builtin_ctzll(x)); }
QUOTED_TARGET inline unsigned highest(std::uint64_t x) { return 63u - static_cast<unsigned>(__builtin_clzll(x)); }
QUOTED_TARGET inline unsigned count(std::uint64_t x) { return static_cast<unsigned>(__builtin_popcountll(x)); }
QUOTED_TARGET inline std::uint64_t below(unsigned i) { return (std::uint64_t{1} << i) - 1; }

template <class Isa, bool kCrlf, bool kCtrlZ>
QUOTED_TARGET std::size_t convert_quoted_blocks(const unsigned char* in, std::size_t n, unsigned char*& out_ref,
                                                QuotedScan& scan) {
  unsigned char* out = out_ref;
  const unsigned char* p = in;
  std::uint64_t inside_carry = ~std::uint64_t{0};  // called inside a quoted field
  std::uint64_t cr_carry = 0;                      // the last byte was a CR outside quotes
  std::uint64_t quote_carry = 0;                   // the last byte was a quote
  for (; static_cast<std::size_t>(in + n - p) >= kQuotedKernelMinInput; p += 64) {
    const BlockMasks m = Isa::classify(p);
    if (kCtrlZ && m.ctrl_z != 0) break;
    const std::uint64_t inside = prefix_xor(m.quote) ^ inside_carry;
    const std::uint64_t outside = ~inside & ~m.quote;  // bytes between quoted fields
    // Outside: only tabs and line feeds, each with a quote after it, and
    // CRs with a line feed after them.
    const std::uint64_t next_quote = m.quote >> 1 | std::uint64_t{p[64] == '"'} << 63;
    const std::uint64_t next_lf = m.lf >> 1 | std::uint64_t{p[64] == '\n'} << 63;
    const std::uint64_t cr = m.cr & outside, ends = (m.sep & ~m.cr) & outside;
    if ((outside & ~m.sep) != 0 || (ends & ~next_quote) != 0 || (cr & ~next_lf) != 0) break;

    // The block as it is, tabs made commas; then each CR of a CR LF taken
    // out, or under CR LF line ends one put before each lone line feed.
    unsigned char* const start = out;
    const std::uint64_t edits = kCrlf ? ends & m.lf & ~(cr << 1 | cr_carry) : cr;
    Isa::store_commas(p, out);
    unsigned from = 0;
    for (std::uint64_t e = edits; e != 0; e &= e - 1) {
      const unsigned at = lowest(e);
      out += at - from;
      if (kCrlf) {
        *out++ = '\r';
        from = at;
      } else {
        from = at + 1;
      }
      Isa::store_commas(p + from, out);
    }
    out += 64 - from;
    // Tabs inside quoted fields are content: put back.
    for (std::uint64_t t = m.sep & ~m.lf & ~m.cr & inside; t != 0; t &= t - 1) {
      const unsigned at = lowest(t);
      start[kCrlf ? at + count(edits & below(at)) : at - count(edits & below(at))] = '\t';
    }

    // A quote that opens a field follows a tab or a line end; one that
    // follows a quote is the second of a doubled pair.
    const std::uint64_t opens = m.quote & inside & ~(m.quote << 1 | quote_carry);
    if (opens != 0) scan.last_open = p + highest(opens);
    quote_carry = m.quote >> 63;
    inside_carry = inside >> 63 != 0 ? ~std::uint64_t{0} : 0;
    cr_carry = cr >> 63;
  }
  scan.inside = inside_carry != 0;
  out_ref = out;
  return static_cast<std::size_t>(p - in);
}

// Line feeds in in[0, n): the vector code for whole blocks, as Isa gives it.
template <class Isa>
QUOTED_TARGET std::uint64_t count_line_feeds(const unsigned char* in, std::size_t n) {
  std::size_t i = n - n % Isa::kCountBlock;
  std::uint64_t lines = Isa::count_blocks(in, i);
  for (; i < n; ++i) lines += in[i] == '\n';
  return lines;
}

// The first c in [p, end), or end: 64 bytes a step as Isa compares them,
// then 16 with its narrow compare, then the last bytes one at a time.
template <class Isa>
QUOTED_TARGET const unsigned char* find_byte(const unsigned char* p, const unsigned char* end, unsigned char c) {
  for (; end - p >= 64; p += 64) {
    if (const std::uint64_t m = Isa::equal64(p, c); m != 0) return p + lowest(m);
  }
  for (; end - p >= 16; p += 16) {
    if (const unsigned m = Isa::equal16(p, c); m != 0) return p + __builtin_ctz(m);
  }
  for (; p < end; ++p) {
    if (*p == c) return p;
  }
  return end;
}

// The first c followed by another in [p, end), or end.  It is called on
// short text (a kernel's output between two quotes of a reading), so the
// last 16 are looked at again with the others rather than one at a time.
template <class Isa>
QUOTED_TARGET const unsigned char* find_byte_twice(const unsigned char* p, const unsigned char* end, unsigned char c) {
  for (; end - p >= 65; p += 64) {
    if (const std::uint64_t m = Isa::equal64(p, c) & Isa::equal64(p + 1, c); m != 0) return p + lowest(m);
  }
  if (end - p >= 17) {
    for (const unsigned char* last = end - 17;; p = p + 16 < last ? p + 16 : last) {
      if (const unsigned m = Isa::equal16(p, c) & Isa::equal16(p + 1, c); m != 0) return p + __builtin_ctz(m);
      if (p == last) return end;
    }
  }
  for (; end - p >= 2; ++p) {
    if (p[0] == c && p[1] == c) return p;
  }
  return end;
}

}  // namespace
}  // namespace tsv2csv
