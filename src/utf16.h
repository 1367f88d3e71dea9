// UTF-16 to UTF-8, in front of the converter: a UTF-16 input is transcoded
// and then converted as the UTF-8 text it stands for.  It is fed the input in
// chunks of any size and keeps what a chunk boundary cuts in half (an odd
// byte, a high surrogate) for the next one; it knows nothing of quoting.
// The unit loop is the reference; vector kernels take the bulk.
#pragma once

#include <cstddef>

#include "kernel.h"

namespace tsv2csv {

class Utf16Decoder {
 public:
  Utf16Decoder(bool big_endian, bool ctrl_z_ends_input, Path path);

  // Room that decode() of n bytes needs: a unit gives at most 3 bytes (a
  // surrogate pair 4 from 4), and what is held gives 4 more.
  static constexpr std::size_t max_output(std::size_t n) { return 3 * n / 2 + kStoreSlack; }

  // Transcodes in[0, n) into out and returns the number of bytes written.
  // Where 0x1A ends the input, it stops after writing it and ignores the rest.
  std::size_t decode(const unsigned char* in, std::size_t n, unsigned char* out);

  // Ends the input: a held high surrogate or odd byte is written as U+FFFD.
  std::size_t finish(unsigned char* out);

  bool half_unit() const { return half_unit_; }
  bool unpaired_surrogate() const { return unpaired_; }

 private:
  static constexpr std::size_t kStoreSlack = 40;  // held state, and the kernels' 32

  unsigned char* put(unsigned unit, unsigned char* out);

  bool big_endian_;
  bool ctrl_z_;
  Utf16Kernel kernel_;
  unsigned high_ = 0;  // a high surrogate waiting for its low half
  unsigned char odd_byte_ = 0;
  bool has_odd_byte_ = false;
  bool ended_ = false;
  bool half_unit_ = false;
  bool unpaired_ = false;
};

}  // namespace tsv2csv
