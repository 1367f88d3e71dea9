// The UTF-16 mode of the converter: the rules of the byte mode applied to
// 16-bit code units, written back in the input's byte order.  The unit loop is
// the reference; the fast paths are unit kernels (kernel_utf16.h), the
// portable one here a 64-bit word at a time.
#include <cstdint>
#include <cstring>

#include "convert.h"
#include "kernel_utf16_table.h"

namespace tsv2csv {
namespace {

// The converter's state that a unit changes, kept in locals while a feed runs
// (stores through the output pointer could otherwise alias the members).
struct UnitState {
  bool in_record, held_cr, ended;
};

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

// The portable unit kernel: a word of four units at a time.
struct Words {
  template <bool kBigEndian, bool kCrlf, bool kCtrlZ>
  static std::size_t convert(const unsigned char* in, std::size_t n, unsigned char*& out) {
    if (n < kUnitKernelMinInput) return 0;
    const UnitTable& table = kUnitTable<kBigEndian, kCrlf>;
    const unsigned char* const last = in + n - kUnitKernelMinInput;
    const unsigned char* p = in;
    unsigned char* o = out;
    for (; p <= last; p += 8) {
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
          out = o;
          return static_cast<std::size_t>(at - in);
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
    }
    out = o;
    return static_cast<std::size_t>(p - in);
  }
};

template <bool kBigEndian>
const unsigned char* convert_units(const unsigned char* p, const unsigned char* end, UnitKernel kernel,
                                   TextConventions text, UnitState& s, unsigned char*& out) {
  unsigned char* o = out;
  while (end - p >= 2 && !s.ended) {
    if (kernel != nullptr && static_cast<std::size_t>(end - p) >= kUnitKernelMinInput) {
      // What the unit loop would write before the next unit, settled without
      // taking it, so that the kernel starts there even after a CR or a LF.
      const unsigned next = load_unit<kBigEndian>(p);
      if (s.held_cr) {
        s.held_cr = false;
        if (next != '\n') o = emit<kBigEndian>('\r', o);
      }
      if (!s.in_record && !(next == 0x1A && text.ctrl_z_ends_input)) {
        o = emit<kBigEndian>('"', o);
        s.in_record = true;
      }
      if (s.in_record) {
        std::size_t done = kernel(p, static_cast<std::size_t>(end - p), o);
        p += done;
        if (done > 0 && load_unit<kBigEndian>(p - 2) == '\n') {
          o -= 2;  // the next opening quote is the unit loop's to write, if a unit comes
          s.in_record = false;
        }
        if (static_cast<std::size_t>(end - p) < 2) break;
      }
    }
    o = put_unit<kBigEndian>(load_unit<kBigEndian>(p), text, s, o);
    p += 2;
  }
  out = o;
  return p;
}

}  // namespace

UnitKernel Converter::unit_kernel(bool big_endian) const {
  if (path_ == Path::reference || !path_supported(path_)) return nullptr;
  UnitKernel k = vector_unit_kernel(path_, big_endian, text_);
  return k != nullptr ? k : pick_unit_kernel<Words>(big_endian, text_);
}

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
  p = convert_units<kBigEndian>(p, end, unit_kernel_, text_, s, o);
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
