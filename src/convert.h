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

#include "kernel.h"
#include "utf16.h"

namespace tsv2csv {

// How the TSV marks what a field holds.  Plain: a tab or line feed always
// ends a field, every other byte is content.  Quoted, as spreadsheets and CSV
// libraries write it: a field that starts with '"' runs to the next '"' that
// is not doubled, and holds tabs and line breaks.  Escaped, as databases
// write it: backslash sequences stand for bytes, and a field that is exactly
// \N is a NULL, written as an empty field without quotes.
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
  bool ended() const { return ended_; }

  // After finish(): a UTF-16 input ended with an odd byte, or held a
  // surrogate without its other half; either was written as U+FFFD.
  bool ended_with_half_unit() const { return utf16_.half_unit(); }
  bool had_unpaired_surrogate() const { return utf16_.unpaired_surrogate(); }

  // After finish(), in the quoted reading: the line (counted from 1 by the
  // input's line feeds) of the first closing quote that text other than a
  // tab or line end follows, and of the opening quote of a field still open
  // at the end of input; 0 where there is none.
  std::uint64_t text_after_quote_line() const { return text_after_quote_line_; }
  std::uint64_t open_quote_line() const { return quote_ == Quote::open ? open_quote_line_ : 0; }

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
  // Where the quoted reading stands: outside a quoted field, inside one, on a
  // quote inside one (doubled or closing, as the next byte says), or after
  // its closing quote (and a CR after it).
  enum class Quote : unsigned char { none, open, quote, closed, closed_cr };
  // What the escaped reading holds: a backslash, or a \N (and a CR after
  // it) that began a field and may be all of it.
  enum class Escape : unsigned char { none, backslash, null, null_cr };

  unsigned char* put(unsigned char c, unsigned char* out);
  unsigned char* put_content(unsigned char c, unsigned char* out);
  unsigned char* line_end(unsigned char* out);
  std::size_t run_kernel(const unsigned char* in, std::size_t n, unsigned char*& out);
  unsigned char* convert_bytes(const unsigned char* in, std::size_t n, unsigned char* out);
  std::size_t convert_until_stop(const unsigned char* in, std::size_t n, unsigned char*& out);
  unsigned char* owe_field_quote(unsigned char* out);
  unsigned char* read(const unsigned char* in, std::size_t n, unsigned char* out);
  unsigned char* finish_reading(unsigned char* out);

  // The quoted reading (read_quoted.cpp).
  unsigned char* step_quoted(const unsigned char* at, unsigned char* out);
  unsigned char* read_quoted(const unsigned char* in, std::size_t n, unsigned char* out);
  unsigned char* finish_quoted(unsigned char* out);
  std::uint64_t line_at(const unsigned char* p);
  std::uint64_t count_lf(const unsigned char* p, const unsigned char* end) const;
  const unsigned char* find(const unsigned char* p, const unsigned char* end, unsigned char c) const;
  const unsigned char* run_quoted_kernel(const unsigned char* p, const unsigned char* end, unsigned char*& out);

  // The escaped reading (read_escaped.cpp).
  unsigned char* step_escaped(unsigned char c, unsigned char* out);
  unsigned char* read_escaped(const unsigned char* in, std::size_t n, unsigned char* out);
  unsigned char* finish_escaped(unsigned char* out);
  unsigned char* write_null_then(unsigned char c, unsigned char* out);
  unsigned char* convert_utf16(const unsigned char* in, std::size_t n, unsigned char* out);
  unsigned char* take_start(unsigned char c, unsigned char* out);
  unsigned char* replay_start(unsigned char* out);

  TextConventions text_;
  Path path_;
  Kernel kernel_;
  Reading reading_;
  QuotedKernels quoted_;
  bool try_quoted_kernel_ = false;  // a quoted field has just opened
  unsigned char quoted_kernel_rests_ = 0;  // openings to skip after a miss
  bool in_record_ = false;  // the current field's opening quote is written
  bool owed_ = false;       // after a tab, the next field's opening quote is not
  bool held_cr_ = false;    // a CR whose meaning depends on the next byte
  bool ended_ = false;

  Quote quote_ = Quote::none;
  std::uint64_t lines_ = 0;  // line feeds before counted_
  const unsigned char* counted_ = nullptr;
  const unsigned char* open_at_ = nullptr;  // the last opening quote, its line not yet counted
  std::uint64_t open_quote_line_ = 0, text_after_quote_line_ = 0;
  Escape escape_ = Escape::none;

  Mode mode_ = Mode::start;
  unsigned char start_[3]{};  // the first bytes, while they may still be a mark
  unsigned char start_len_ = 0;
  Utf16Decoder utf16_;  // chosen with the UTF-16 mode
  unsigned char utf8_[Utf16Decoder::max_output(kUtf16Piece)];
};

}  // namespace tsv2csv
