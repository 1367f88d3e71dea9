// Fast paths for UTF-16 text.  Each converts a prefix of its input exactly as
// the unit loop in convert_utf16.cpp would, and the converter finishes the
// rest unit by unit.
#pragma once

#include <cstddef>

#include "kernel.h"

namespace tsv2csv {

// A unit kernel is called inside a record (its opening quote written) with no
// CR held, at the start of a unit.  It converts whole blocks while at least
// kUnitKernelMinInput bytes remain, so it may look ahead that far but never
// reads at or past in[n].  A line feed it converts also writes the next
// record's opening quote.  Where 0x1A ends the input, it stops before the
// first 0x001A unit.  It moves out past what it wrote and returns the number
// of bytes it consumed, always even.  It may store up to 32 bytes past its
// output.
using UnitKernel = std::size_t (*)(const unsigned char* in, std::size_t n, unsigned char*& out);
// A 32-byte block, and the 32 bytes after it that copying a run reads.
constexpr std::size_t kUnitKernelMinInput = 64;

// The vector kernel of a supported path for the byte order and conventions;
// nullptr where the path has none.
UnitKernel vector_unit_kernel(Path path, bool big_endian, TextConventions text);

// The instantiation of K::convert<kBigEndian, kCrlf, kCtrlZ> for a text.
template <class K, bool kBigEndian, bool kCrlf>
UnitKernel pick_unit_kernel(bool ctrl_z) {
  return ctrl_z ? &K::template convert<kBigEndian, kCrlf, true> : &K::template convert<kBigEndian, kCrlf, false>;
}

template <class K>
UnitKernel pick_unit_kernel(bool big_endian, TextConventions text) {
  const bool z = text.ctrl_z_ends_input;
  if (big_endian) return text.crlf_line_ends ? pick_unit_kernel<K, true, true>(z) : pick_unit_kernel<K, true, false>(z);
  return text.crlf_line_ends ? pick_unit_kernel<K, false, true>(z) : pick_unit_kernel<K, false, false>(z);
}

}  // namespace tsv2csv
