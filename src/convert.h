// The conversion core: tab-separated bytes in, quoted comma-separated bytes out.
// It is fed the input in chunks of any size and keeps the little state that a
// stream needs across chunk boundaries; it knows nothing of files or errors.
// The first bytes choose how the rest is read: EF BB BF is a UTF-8 signature,
// written before the first quote; FF FE and FE FF mark UTF-16 (little- and
// big-endian), where the rules apply to 16-bit code units and the output is
// in the same encoding; anything else is bytes.
#pragma once

#include <cstddef>

#include "kernel.h"
#include "kernel_utf16.h"

namespace tsv2csv {

class Converter {
 public:
  // The path is a choice for tests and benchmarks; all paths give the same
  // bytes.
  explicit Converter(TextConventions text = {}, Path path = best_path());

  // Room that feed() of n bytes needs in its output buffer; finish() needs
  // max_output(0).  No byte gives more than 4 (a tab that opens a record:
  // quote, quote, comma, quote), nor a UTF-16 unit more than 8; the slack
  // covers what held bytes still owe (at most 8: a signature and its replay,
  // or a unit completed by an odd byte) and lets a fast path store whole
  // vectors past its last byte.
  static constexpr std::size_t max_output(std::size_t n) { return 4 * n + kStoreSlack; }

  // Converts in[0, n) into out and returns the number of bytes written.  The
  // output depends only on the bytes, never on how they were split into feeds.
  std::size_t feed(const unsigned char* in, std::size_t n, unsigned char* out);

  // Ends the input: writes what the held state still owes, at most 6 bytes.
  std::size_t finish(unsigned char* out);

  // Set once the end-of-file mark is seen; feed() ignores all input after it.
  bool ended() const { return ended_; }

  // After finish(): a UTF-16 input ended with an odd byte, written as U+FFFD.
  bool ended_with_half_unit() const { return half_unit_; }

 private:
  static constexpr std::size_t kStoreSlack = 64;  // the kernels overrun by at most 32

  unsigned char* put(unsigned char c, unsigned char* out);

  // Until the first bytes decide the mode (convert.cpp).
  std::size_t feed_start(const unsigned char* in, std::size_t n, unsigned char* out);
  std::size_t finish_start(unsigned char* out);
  unsigned char* replay_start(unsigned char* out);
  // UTF-16 (convert_utf16.cpp).
  template <bool kBigEndian>
  std::size_t feed_utf16(const unsigned char* in, std::size_t n, unsigned char* out);
  std::size_t finish_utf16(unsigned char* out);
  UnitKernel unit_kernel(bool big_endian) const;

  TextConventions text_;
  Kernel kernel_;
  bool in_record_ = false;  // the current record's opening quote is written
  bool held_cr_ = false;    // a CR whose meaning depends on the next byte
  bool ended_ = false;

  enum class Mode : unsigned char { start, bytes, utf16le, utf16be };
  Mode mode_ = Mode::start;
  Path path_;
  UnitKernel unit_kernel_ = nullptr;  // chosen with the UTF-16 mode
  unsigned char start_[3]{};          // the first bytes, while they may still be a signature
  unsigned char start_len_ = 0;
  unsigned char odd_byte_ = 0;  // UTF-16: the first half of a unit split across feeds
  bool has_odd_byte_ = false;
  bool half_unit_ = false;
};

}  // namespace tsv2csv
