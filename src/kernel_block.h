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

// A reading stops a kernel before a byte that it handles itself (kStop, 0
// for none).  The block that holds it is converted from a copy in which
// that byte and all after it are plain: the output of the bytes before it is
// then the block's, and the plain bytes' output, one byte each, is taken back
// after.  The copy covers what a block's conversion reads past its end.
constexpr std::size_t kStopCopy = 64;

inline const unsigned char* plain_from(const unsigned char* block, unsigned at, unsigned char (&copy)[kStopCopy]) {
  std::memset(copy, 'x', kStopCopy);
  std::memcpy(copy, block, at);
  return copy;
}

// Up to this many special bytes in a block, the SSE2 kernel copies the runs
// between them; denser blocks go to the byte loop.  Measured with
// kernel_bench, SSE2 on the realistic data: 3 gave 1.06 GB/s, 6 gave 1.37, 10
// gave 1.34 and 16 gave 1.32 (and halved SSE2's speed on all quotes).  Going
// to the byte loop only after the sixth run took fewer instructions on all
// tabs but ran at 0.3 GiB/s against 0.6, side by side.
constexpr int kMaxRuns = 6;

}  // namespace
}  // namespace tsv2csv
