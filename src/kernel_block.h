// Byte-at-a-time conversion inside a block, shared by the vector kernels for
// blocks their vector code does not take (CRs, dense special bytes).  Each
// kernel file includes its own copy (internal linkage), so none is compiled
// with another file's instruction set.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

namespace tsv2csv {
namespace {

// The output of each byte inside a record, as one 4-byte store and a length.
// A line feed also writes the next record's opening quote: a kernel always
// leaves input to come, so that record does begin.  A CR is written unless a
// line feed follows it; the caller decides that with its look-ahead.
struct ByteTable {
  std::array<std::uint32_t, 256> word{};
  std::array<unsigned char, 256> len{};
};

constexpr std::uint32_t pack(unsigned char a, unsigned char b = 0, unsigned char c = 0) {
  // Little-endian byte order, as on every target of the vector kernels.
  return std::uint32_t{a} | std::uint32_t{b} << 8 | std::uint32_t{c} << 16;
}

constexpr ByteTable make_byte_table() {
  ByteTable t;
  for (unsigned b = 0; b < 256; ++b) {
    t.word[b] = pack(static_cast<unsigned char>(b));
    t.len[b] = 1;
  }
  t.word['\t'] = pack('"', ',', '"');
  t.len['\t'] = 3;
  t.word['\n'] = pack('"', '\n', '"');
  t.len['\n'] = 3;
  t.word['"'] = pack('"', '"');
  t.len['"'] = 2;
  return t;
}

constexpr ByteTable kByteTable = make_byte_table();

inline unsigned char* put_in_record(const unsigned char* at, unsigned char* out) {
  unsigned char c = *at;
  std::memcpy(out, &kByteTable.word[c], 4);
  std::size_t len = c == '\r' ? at[1] != '\n' : kByteTable.len[c];
  return out + len;
}

// Converts block[0, len); reads block[len] to decide a final CR.
inline unsigned char* convert_block(const unsigned char* block, std::size_t len, unsigned char* out) {
  for (std::size_t j = 0; j < len; ++j) out = put_in_record(block + j, out);
  return out;
}

// Up to this many special bytes in a block, the kernels copy the runs between
// them; denser blocks go to the byte loop.  Measured with kernel_bench, SSE2
// on the realistic data: 3 gave 1.06 GB/s, 6 gave 1.37, 10 gave 1.34 and 16
// gave 1.32 (and halved SSE2's speed on all quotes); AVX2 was fastest at 6.
constexpr int kMaxRuns = 6;

}  // namespace
}  // namespace tsv2csv
