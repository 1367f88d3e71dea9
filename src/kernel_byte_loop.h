// The byte kernels' byte loop inside a block, for the bytes their vector code
// does not take.  Each kernel file includes its own copy (internal linkage),
// so none is compiled with another file's instruction set.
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

}  // namespace
}  // namespace tsv2csv
