// The UTF-16 mode of the converter: the rules of the byte mode applied to
// 16-bit code units, written back in the input's byte order.  The unit loop is
// the reference; runs of ordinary units are copied a 64-bit word at a time.
#include <cstdint>
#include <cstring>
#include <initializer_list>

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

// Four units to a 64-bit word, in the lanes of a little-endian load of
// little-endian units; big-endian units have their bytes swapped first.
constexpr std::uint64_t lanes(std::uint64_t unit) { return unit * 0x0001000100010001u; }

constexpr std::uint64_t swap_lanes(std::uint64_t w) { return (w >> 8 & lanes(0x00FF)) | (w & lanes(0x00FF)) << 8; }

// Bit 15 of each lane that is zero, and of a lane that is 1 directly above
// one that is (a borrow): never a false lane below the first true one.
constexpr std::uint64_t zero_or_borrow(std::uint64_t x) { return (x - lanes(1)) & ~x; }

// Flags tab, LF and CR (with the rare controls 0x08-0x0F around them, which
// are copied), the quote (and a 0x23 right after one, by the borrow), and
// 0x1A where it ends the input.  Every flagged unit is below 0x100.
template <bool kCtrlZ>
std::uint64_t special_lanes(std::uint64_t w) {
  std::uint64_t m = zero_or_borrow((w & lanes(0xFFF8)) ^ lanes(0x0008));  // no borrow: low bits clear
  m |= zero_or_borrow(w ^ lanes('"'));
  if (kCtrlZ) m |= zero_or_borrow(w ^ lanes(0x1A));
  return m & lanes(0x8000);
}

// What each flagged unit writes inside a record, up to 4 units in one store.
// A line feed also writes the next record's opening quote (taken back where
// the input stops after it); a CR is written unless a LF follows.
struct UnitTable {
  std::uint64_t word[256]{};
  unsigned char len[256]{};
};

template <bool kBigEndian>
constexpr std::uint64_t pack_units(std::initializer_list<unsigned> units) {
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

// Converts whole words while at least two are left (the second is the look-
// ahead after a CR), up to a 0x1A where it ends the input.  Called inside a
// record with no CR held; leaves the state as the unit loop would.
template <bool kBigEndian, bool kCrlf, bool kCtrlZ>
const unsigned char* convert_words(const unsigned char* p, const unsigned char* end, UnitState& s,
                                   unsigned char*& out) {
  const UnitTable& table = kUnitTable<kBigEndian, kCrlf>;
  const unsigned char* const first = p;
  unsigned char* o = out;
  while (end - p >= 16) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    if (kBigEndian) w = swap_lanes(w);
    std::uint64_t m = special_lanes<kCtrlZ>(w);
    const unsigned char* run = p;  // the next byte to copy as it is
    while (m != 0) {
      unsigned shift = static_cast<unsigned>(__builtin_ctzll(m)) & ~15u;
      const unsigned char* at = p + shift / 8;
      unsigned u = static_cast<unsigned>(w >> shift) & 0xFF;
      std::memcpy(o, run, 8);
      o += at - run;
      if (kCtrlZ && u == 0x1A) {
        s.ended = true;
        p = at;
        goto stop;
      }
      std::memcpy(o, &table.word[u], 8);
      std::size_t len = table.len[u];
      if (u == '\r' && load_unit<kBigEndian>(at + 2) == '\n') len = 0;
      o += len;
      run = at + 2;
      m &= m - 1;
    }
    std::memcpy(o, run, 8);
    o += p + 8 - run;
    p += 8;
  }
stop:
  if (p != first && load_unit<kBigEndian>(p - 2) == '\n') {
    o -= 2;  // the opening quote is the unit loop's to write, if a unit comes
    s.in_record = false;
  }
  out = o;
  return p;
}

template <bool kBigEndian, bool kCrlf, bool kCtrlZ>
const unsigned char* convert_units(const unsigned char* p, const unsigned char* end, bool fast, TextConventions text,
                                   UnitState& s, unsigned char*& out) {
  unsigned char* o = out;
  while (end - p >= 2 && !s.ended) {
    if (fast && s.in_record && !s.held_cr && end - p >= 16) {
      p = convert_words<kBigEndian, kCrlf, kCtrlZ>(p, end, s, o);
      continue;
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
  if (text_.ctrl_z_ends_input && text_.crlf_line_ends)
    p = convert_units<kBigEndian, true, true>(p, end, unit_fast_path_, text_, s, o);
  else if (text_.ctrl_z_ends_input)
    p = convert_units<kBigEndian, false, true>(p, end, unit_fast_path_, text_, s, o);
  else if (text_.crlf_line_ends)
    p = convert_units<kBigEndian, true, false>(p, end, unit_fast_path_, text_, s, o);
  else
    p = convert_units<kBigEndian, false, false>(p, end, unit_fast_path_, text_, s, o);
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
