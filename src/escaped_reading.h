// The escaped reading: TSV as databases write it, where a backslash sequence
// stands for a byte that would otherwise end a field or a record, and a field
// that is exactly \N is a NULL, written as an empty field without quotes.
#pragma once

#include <cstddef>

#include "fields.h"

namespace tsv2csv {

class EscapedReading {
 public:
  // The reference path reads one byte at a time; the others hand the text
  // between backslashes to the byte kernel.
  explicit EscapedReading(bool reference = true) : reference_(reference) {}

  unsigned char* read(Fields& f, const unsigned char* in, std::size_t n, unsigned char* out);
  // What a sequence left open at the end of input means.
  unsigned char* finish(Fields& f, unsigned char* out);

 private:
  // What is held: a backslash, or a \N (and a CR after it) that began a
  // field and may be all of it.
  enum class Escape : unsigned char { none, backslash, null, null_cr };

  unsigned char* step(Fields& f, unsigned char c, unsigned char* out);
  static bool kernel_may_begin_at(const Fields& f, const unsigned char* in, const unsigned char* p);
  static unsigned char* write_null_then(Fields& f, unsigned char c, unsigned char* out);

  bool reference_;
  Escape escape_ = Escape::none;
};

}  // namespace tsv2csv
