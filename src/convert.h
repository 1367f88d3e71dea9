// The conversion core: tab-separated bytes in, quoted comma-separated bytes out.
// It is fed the input in chunks of any size and keeps the little state that a
// stream needs across chunk boundaries; it knows nothing of files or errors.
// The first bytes choose how the rest is read: EF BB BF is a UTF-8 signature,
// written before the first quote; FF FE and FE FF mark UTF-16 (little- and
// big-endian), which is transcoded to UTF-8 and then converted as that UTF-8
// text with its signature would be; anything else is bytes.  The bytes are
// then read as one of the forms of TSV: plain, quoted or escaped.
#pragma once

#include <cstddef>
#include <cstdint>

#include "escaped_reading.h"
#include "fields.h"
#include "kernel.h"
#include "quoted_reading.h"
#include "utf16.h"

namespace tsv2csv {

// How the TSV marks what a field holds.  Plain: a tab or line feed always
// ends a field, every other byte is content.  Quoted (quoted_reading.h) and
// escaped (escaped_reading.h): as spreadsheets and CSV libraries, and as
// databases write it; each tells a NULL from an empty string.
enum class Reading : unsigned char { plain, quoted, escaped };

class Converter {
 public:
  // The path is a choice for tests and benchmarks; all paths give the same
  // bytes.
  explicit Converter(TextConventions text = {}, Path path = best_path(), Reading reading = Reading::plain);

  // Room that feed() of n bytes needs in its output buffer; finish() needs
  // max_output(0).  No byte gives more than 4 (a tab that opens a record:
  // quote, quote, comma, quote), nor a UTF-16 unit more than 4 (its UTF-8
  // never holds more special bytes than the unit has bytes); the slack covers
  // what held bytes still owe (at most 8: a signature and its replay, a held
  // CR, a surrogate pair or a unit completed by an odd byte) and lets a fast
  // path store whole vectors past its last byte.
  static constexpr std::size_t max_output(std::size_t n) { return 4 * n + kStoreSlack; }

  // Converts in[0, n) into out and returns the number of bytes written.  The
  // output depends only on the bytes, never on how they were split into feeds.
  std::size_t feed(const unsigned char* in, std::size_t n, unsigned char* out);

  // Ends the input: writes what the held state still owes, at most 12 bytes.
  std::size_t finish(unsigned char* out);

  // Set once the end-of-file mark is seen; feed() ignores all input after it.
  bool ended() const { return fields_.ended; }

  // After finish(): a UTF-16 input ended with an odd byte, or held a
  // surrogate without its other half; either was written as U+FFFD.
  bool ended_with_half_unit() const { return utf16_.half_unit(); }
  bool had_unpaired_surrogate() const { return utf16_.unpaired_surrogate(); }

  // After finish(), in the quoted reading: the lines of its faults
  // (quoted_reading.h); 0 where there is none.
  std::uint64_t text_after_quote_line() const { return quoted_.text_after_quote_line(); }
  std::uint64_t open_quote_line() const { return quoted_.open_quote_line(); }

 private:
  // The kernels store up to 64 bytes past their output; the plain bytes of
  // a block converted up to a stop byte add up to 31 more before they are
  // taken back.
  static constexpr std::size_t kStoreSlack = 96;
  // UTF-16 is transcoded this many input bytes at a time into a buffer that
  // stays in the caches.  The last bytes of each piece take the reference
  // loops: callgrind on the realistic UTF-16 export gave 2.14, 2.07, 2.04 and
  // 2.02 instructions a byte for 8, 16, 32 and 64 KiB (times were within the
  // noise of a shared machine); 32 KiB keeps the buffer at 48 KiB.
  static constexpr std::size_t kUtf16Piece = 32 * 1024;

  enum class Mode : unsigned char { start, bytes, utf16 };

  unsigned char* read(const unsigned char* in, std::size_t n, unsigned char* out);
  unsigned char* convert_utf16(const unsigned char* in, std::size_t n, unsigned char* out);
  unsigned char* take_start(unsigned char c, unsigned char* out);
  unsigned char* replay_start(unsigned char* out);

  TextConventions text_;
  Path path_;
  Reading reading_;
  Fields fields_;
  QuotedReading quoted_;
  EscapedReading escaped_;

  Mode mode_ = Mode::start;
  unsigned char start_[3]{};  // the first bytes, while they may still be a mark
  unsigned char start_len_ = 0;
  Utf16Decoder utf16_;  // chosen with the UTF-16 mode
  unsigned char utf8_[Utf16Decoder::max_output(kUtf16Piece)];
};

}  // namespace tsv2csv
