// Byte-at-a-time conversion inside a block, shared by the vector kernels for
// the bytes their vector code does not take.  Each kernel file includes its
// own copy (internal linkage), so none is compiled with another file's
// instruction set.
#pragma once

#include <cstddef>
#include <cstring>

#include "kernel_tables.h"

namespace tsv2csv {
namespace {

// The length of the output of the byte at `at`; reads at[1] for a CR.
template <bool kCrlf>
inline std::size_t output_len(const unsigned char* at) {
  return *at == '\r' ? at[1] != '\n' : kByteTable<kCrlf>.len[*at];
}

template <bool kCrlf>
inline unsigned char* put_in_record(const unsigned char* at, unsigned char* out) {
  std::memcpy(out, &kByteTable<kCrlf>.word[*at], 4);
  return out + output_len<kCrlf>(at);
}

// Converts block[0, len); reads block[len] to decide a final CR.
template <bool kCrlf>
inline unsigned char* convert_block(const unsigned char* block, std::size_t len, unsigned char* out) {
  for (std::size_t j = 0; j < len; ++j) out = put_in_record<kCrlf>(block + j, out);
  return out;
}

// The SSE2 kernel copies the runs between up to this many special bytes of a
// 16-byte block, and the byte loop takes the rest.  Measured in callgrind
// instructions per byte under CR LF line ends: the realistic data 4.16 with
// 4, 6, 8 or 16; all tabs 15.7 with 4, 16.7 with 6, 17.8 with 8 and 22.1
// with 16; a tab every 2 bytes 12.9, 12.6, 12.1 and 12.1.
constexpr int kMaxRuns = 6;

}  // namespace
}  // namespace tsv2csv
