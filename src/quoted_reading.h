// The quoted reading: TSV as spreadsheets and CSV libraries write it, where
// a field that starts with a quote runs to the next quote that is not
// doubled and may hold tabs and line breaks.  An empty field without quotes
// is a NULL, written as an empty field without quotes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fields.h"
#include "kernel.h"

namespace tsv2csv {

class QuotedReading {
 public:
  // Its own kernels where the path has them; on the reference path it reads
  // one byte at a time.
  QuotedReading(Path path, TextConventions text);

  unsigned char* read(Fields& f, const unsigned char* in, std::size_t n, unsigned char* out);
  unsigned char* finish(Fields& f, unsigned char* out);

  // After finish(): the line (counted from 1 by the input's line feeds) of
  // the first closing quote that text other than a tab or line end follows,
  // and of the opening quote of a field still open at the end of input; 0
  // where there is none.
  std::uint64_t text_after_quote_line() const { return text_after_quote_line_; }
  std::uint64_t open_quote_line() const { return quote_ == Quote::open ? open_quote_line_ : 0; }

 private:
  // Where it stands: outside a quoted field, inside one, on a quote inside
  // one (doubled or closing, as the next byte says), or after its closing
  // quote (and a CR after it).
  enum class Quote : unsigned char { none, open, quote, closed, closed_cr };

  unsigned char* step(Fields& f, const unsigned char* at, unsigned char* out);
  std::uint64_t line_at(const unsigned char* p);
  std::uint64_t count_lf(const unsigned char* p, const unsigned char* end) const;
  const unsigned char* find(const unsigned char* p, const unsigned char* end, unsigned char c) const;
  const unsigned char* run_kernel(Fields& f, const unsigned char* p, const unsigned char* end, unsigned char*& out);

  bool reference_;
  QuotedKernels kernels_;
  Quote quote_ = Quote::none;
  std::uint64_t lines_ = 0;  // line feeds before counted_
  const unsigned char* counted_ = nullptr;
  const unsigned char* open_at_ = nullptr;  // the last opening quote, its line not yet counted
  std::uint64_t open_quote_line_ = 0, text_after_quote_line_ = 0;
};

}  // namespace tsv2csv
