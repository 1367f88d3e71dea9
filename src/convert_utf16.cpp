// The UTF-16 mode of the converter: the rules of the byte mode applied to
// 16-bit code units, written back in the input's byte order.  The unit loop is
// the reference; runs of ordinary units are copied a 64-bit word at a time.
#include <cstdint>
#include <cstring>

#include "convert.h"

namespace tsv2csv {
namespace {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the word masks assume a little-endian host");

// The converter's state that a unit changes, kept in locals while a feed runs
// (stores through the output pointer could otherwise alias the members).
struct UnitState {
  bool in_record, held_cr, ended;
};

template <bool kBigEndian>
unsigned load_unit(const unsigned char* p) {
  return kBigEndian ? unsigned{p[0]} << 8 | p[1] : unsigned{p[1]} << 8 | p[0];
}

template <bool kBigEndian>
unsigned char* emit(unsigned unit, unsigned char* out) {
  out[kBigEndian ? 0 : 1] = static_cast<unsigned char>(unit >> 8);
  out[kBigEndian ? 1 : 0] = static_cast<unsigned char>(unit);
  return out + 2;
}

// The reference conversion, one unit at a time: the byte loop of convert.cpp
// with units for bytes.
template <bool kBigEndian>
unsigned char* put_unit(unsigned u, TextConventions text, UnitState& s, unsigned char* out) {
  if (u == 0x1A && text.ctrl_z_ends_input) {
    s.ended = true;
    return out;
  }
  if (s.held_cr) {
    s.held_cr = false;
    if (u != '\n') out = emit<kBigEndian>('\r', out);
  }
  if (!s.in_record) {
    out = emit<kBigEndian>('"', out);
    s.in_record = true;
  }
  switch (u) {
    case '\t':
      out = emit<kBigEndian>('"', out);
      out = emit<kBigEndian>(',', out);
      out = emit<kBigEndian>('"', out);
      break;
    case '\n':
      out = emit<kBigEndian>('"', out);
      if (text.crlf_line_ends) out = emit<kBigEndian>('\r', out);
      out = emit<kBigEndian>('\n', out);
      s.in_record = false;
      break;
    case '\r':
      s.held_cr = true;
      break;
    case '"':
      out = emit<kBigEndian>('"', out);
      out = emit<kBigEndian>('"', out);
      break;
    default:
      out = emit<kBigEndian>(u, out);
  }
  return out;
}

// Four units in one word, as a little-endian load sees them: a big-endian
// unit has its bytes swapped.
template <bool kBigEndian>
constexpr std::uint64_t lanes(unsigned unit) {
  std::uint64_t u = kBigEndian ? (unit >> 8 | unit << 8) & 0xFFFF : unit;
  return u * 0x0001000100010001u;
}

// Bit 15 of each lane that is zero.  Exact up to the first zero lane, which
// is all the caller uses: the borrow out of a zero lane can flag those above.
constexpr std::uint64_t zero_lanes(std::uint64_t x) { return (x - 0x0001000100010001u) & ~x & 0x8000800080008000u; }

// Flags the units that the unit loop must see: tab, LF and CR (with the rare
// controls 0x08-0x0F around them, which it copies), the quote, and 0x1A where
// it ends the input.
template <bool kBigEndian, bool kCtrlZ>
std::uint64_t special_lanes(std::uint64_t w) {
  std::uint64_t m = zero_lanes((w & lanes<kBigEndian>(0xFFF8)) ^ lanes<kBigEndian>(0x0008));
  m |= zero_lanes(w ^ lanes<kBigEndian>('"'));
  if (kCtrlZ) m |= zero_lanes(w ^ lanes<kBigEndian>(0x1A));
  return m;
}

// Copies units as they are up to the first one that needs the unit loop, or
// until fewer than a word is left.  Inside a record with no CR held, where an
// ordinary unit is written unchanged.
template <bool kBigEndian, bool kCtrlZ>
const unsigned char* copy_ordinary(const unsigned char* p, const unsigned char* end, unsigned char*& out) {
  unsigned char* o = out;
  while (end - p >= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    std::memcpy(o, &w, 8);
    std::uint64_t m = special_lanes<kBigEndian, kCtrlZ>(w);
    if (m != 0) {
      std::size_t k = 2 * static_cast<std::size_t>(__builtin_ctzll(m) >> 4);
      p += k;
      o += k;
      break;
    }
    p += 8;
    o += 8;
  }
  out = o;
  return p;
}

template <bool kBigEndian, bool kCtrlZ>
const unsigned char* convert_units(const unsigned char* p, const unsigned char* end, bool fast, TextConventions text,
                                   UnitState& s, unsigned char*& out) {
  unsigned char* o = out;
  while (end - p >= 2 && !s.ended) {
    if (fast && s.in_record && !s.held_cr) {
      p = copy_ordinary<kBigEndian, kCtrlZ>(p, end, o);
      if (end - p < 2) break;
    }
    o = put_unit<kBigEndian>(load_unit<kBigEndian>(p), text, s, o);
    p += 2;
  }
  out = o;
  return p;
}

}  // namespace

template <bool kBigEndian>
std::size_t Converter::feed_utf16(const unsigned char* in, std::size_t n, unsigned char* out) {
  UnitState s{in_record_, held_cr_, ended_};
  unsigned char* o = out;
  const unsigned char* p = in;
  const unsigned char* end = in + n;
  if (has_odd_byte_ && p < end && !s.ended) {
    const unsigned char unit[2] = {odd_byte_, *p++};
    o = put_unit<kBigEndian>(load_unit<kBigEndian>(unit), text_, s, o);
    has_odd_byte_ = false;
  }
  if (text_.ctrl_z_ends_input)
    p = convert_units<kBigEndian, true>(p, end, unit_fast_path_, text_, s, o);
  else
    p = convert_units<kBigEndian, false>(p, end, unit_fast_path_, text_, s, o);
  if (p < end && !s.ended) {
    odd_byte_ = *p;
    has_odd_byte_ = true;
  }
  in_record_ = s.in_record;
  held_cr_ = s.held_cr;
  ended_ = s.ended;
  return static_cast<std::size_t>(o - out);
}

template std::size_t Converter::feed_utf16<false>(const unsigned char*, std::size_t, unsigned char*);
template std::size_t Converter::feed_utf16<true>(const unsigned char*, std::size_t, unsigned char*);

std::size_t Converter::finish_utf16(unsigned char* out) {
  const bool big_endian = mode_ == Mode::utf16be;
  UnitState s{in_record_, held_cr_, ended_};
  unsigned char* o = out;
  if (has_odd_byte_) {
    // Half a unit: the replacement character stands for it.
    o = big_endian ? put_unit<true>(0xFFFD, text_, s, o) : put_unit<false>(0xFFFD, text_, s, o);
    has_odd_byte_ = false;
    half_unit_ = true;
  }
  if (s.held_cr) o = big_endian ? emit<true>('\r', o) : emit<false>('\r', o);
  if (s.in_record) o = big_endian ? emit<true>('"', o) : emit<false>('"', o);
  in_record_ = held_cr_ = false;
  return static_cast<std::size_t>(o - out);
}

}  // namespace tsv2csv
