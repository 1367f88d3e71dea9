#include "utf16.h"

#include "utf8_encode.h"

namespace tsv2csv {
namespace {

constexpr unsigned kReplacement = 0xFFFD;  // stands for what is not UTF-16

unsigned load_unit(const unsigned char* p, bool big_endian) {
  return big_endian ? unsigned{p[0]} << 8 | p[1] : unsigned{p[1]} << 8 | p[0];
}

bool is_high(unsigned u) { return (u & 0xFC00) == 0xD800; }
bool is_low(unsigned u) { return (u & 0xFC00) == 0xDC00; }

// Units the reference takes between two calls of a kernel that stopped: a
// kernel block, so that surrogate-heavy text does not try the kernel at
// every unit.
constexpr int kUnitsBetweenKernels = 16;

}  // namespace

Utf16Decoder::Utf16Decoder(bool big_endian, bool ctrl_z_ends_input, Path path)
    : big_endian_(big_endian),
      ctrl_z_(ctrl_z_ends_input),
      kernel_(path_supported(path) ? utf16_kernel_for(path, big_endian, ctrl_z_ends_input) : nullptr) {}

// The reference transcoding, one unit at a time.
unsigned char* Utf16Decoder::put(unsigned u, unsigned char* out) {
  if (high_ != 0) {
    const unsigned high = high_;
    high_ = 0;
    if (is_low(u)) return put_utf8(0x10000 + ((high - 0xD800) << 10) + (u - 0xDC00), out);
    out = put_utf8(kReplacement, out);
    unpaired_ = true;
  }
  if (is_high(u)) {
    high_ = u;
    return out;
  }
  if (is_low(u)) {
    unpaired_ = true;
    return put_utf8(kReplacement, out);
  }
  if (u == 0x1A && ctrl_z_) ended_ = true;
  return put_utf8(u, out);
}

std::size_t Utf16Decoder::decode(const unsigned char* in, std::size_t n, unsigned char* out) {
  unsigned char* o = out;
  const unsigned char* p = in;
  const unsigned char* const end = in + n;
  if (ended_) return 0;
  if (has_odd_byte_ && p < end) {
    const unsigned char unit[2] = {odd_byte_, *p++};
    has_odd_byte_ = false;
    o = put(load_unit(unit, big_endian_), o);
  }
  while (end - p >= 2 && !ended_) {
    if (kernel_ != nullptr && high_ == 0 && static_cast<std::size_t>(end - p) >= kUtf16KernelMinInput)
      p += kernel_(p, static_cast<std::size_t>(end - p), o);
    for (int k = 0; k < kUnitsBetweenKernels && end - p >= 2 && !ended_; ++k, p += 2)
      o = put(load_unit(p, big_endian_), o);
  }
  if (p < end && !ended_) {
    odd_byte_ = *p;
    has_odd_byte_ = true;
  }
  return static_cast<std::size_t>(o - out);
}

std::size_t Utf16Decoder::finish(unsigned char* out) {
  unsigned char* o = out;
  if (ended_) return 0;  // nothing after the end mark counts
  if (high_ != 0) {
    high_ = 0;
    unpaired_ = true;
    o = put_utf8(kReplacement, o);
  }
  if (has_odd_byte_) {
    has_odd_byte_ = false;
    half_unit_ = true;
    o = put_utf8(kReplacement, o);
  }
  return static_cast<std::size_t>(o - out);
}

}  // namespace tsv2csv
