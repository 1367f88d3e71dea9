// The conversion core: tab-separated bytes in, quoted comma-separated bytes out.
// It is fed the input in chunks of any size and keeps the little state that a
// stream needs across chunk boundaries; it knows nothing of files or errors.
#pragma once

#include <cstddef>

#include "kernel.h"

namespace tsv2csv {

class Converter {
 public:
  // The path is a choice for tests and benchmarks; all paths give the same
  // bytes.
  explicit Converter(TextConventions text = {}, Path path = best_path());

  // Room that feed() of n bytes needs in its output buffer; finish() needs
  // max_output(0).  No byte gives more than 4 (a tab that opens a record:
  // quote, quote, comma, quote), and the slack lets a fast path store whole
  // vectors past its last byte.
  static constexpr std::size_t max_output(std::size_t n) { return 4 * n + kStoreSlack; }

  // Converts in[0, n) into out and returns the number of bytes written.  The
  // output depends only on the bytes, never on how they were split into feeds.
  std::size_t feed(const unsigned char* in, std::size_t n, unsigned char* out);

  // Ends the input: writes what the held state still owes, at most 2 bytes.
  std::size_t finish(unsigned char* out);

  // Set once the end-of-file mark is seen; feed() ignores all input after it.
  bool ended() const { return ended_; }

 private:
  static constexpr std::size_t kStoreSlack = 64;  // the kernels overrun by at most 32

  unsigned char* put(unsigned char c, unsigned char* out);

  TextConventions text_;
  Kernel kernel_;
  bool in_record_ = false;  // the current record's opening quote is written
  bool held_cr_ = false;    // a CR whose meaning depends on the next byte
  bool ended_ = false;
};

}  // namespace tsv2csv
