// What every reading writes alike: the plain conversion of bytes, one at a
// time or by the byte kernel, and where a field's and a record's quotes go.
// A reading decides what its own bytes mean and hands the rest to this.
#pragma once

#include <cstddef>

#include "kernel.h"
#include "text_conventions.h"

namespace tsv2csv {

// The opening rule, in one place: a field's opening quote is written with
// its first byte; a line feed writes the record's closing quote, its line end
// and the next record's opening quote, which is taken back when the record
// never begins.  After a tab a reading may owe the next field's opening
// quote instead (owe_field_quote): what the field begins with decides it (a
// quoted field brings its own, a NULL has none).
struct Fields {
  Fields(TextConventions conventions, StreamKernel byte_kernel) : text(conventions), kernel(byte_kernel) {}

  // The plain reading's reference step: c as plain text.
  unsigned char* put(unsigned char c, unsigned char* out);
  // A byte that is field content whatever its value (one that a reading has
  // decoded): only a quote is doubled.
  unsigned char* put_content(unsigned char c, unsigned char* out);
  unsigned char* line_end(unsigned char* out) const {
    if (text.crlf_line_ends) *out++ = '\r';
    *out++ = '\n';
    return out;
  }
  // After a tab that put() wrote: the next field's opening quote taken back
  // and owed.
  unsigned char* owe_field_quote(unsigned char* out) {
    in_record = false;
    owed = true;
    return out - 1;
  }

  // The plain reading: the kernel for the bulk where the path has one, then
  // the reference step.
  unsigned char* convert(const unsigned char* in, std::size_t n, unsigned char* out);
  // Plain text up to the next byte the reading handles itself, at which the
  // kernel stops: returns what it took (nothing in the last bytes of a
  // piece or before an end mark; those take the reading's own step).  A tab
  // that it ends on leaves the next field's quote owed.
  std::size_t convert_until_stop(const unsigned char* in, std::size_t n, unsigned char*& out);
  // What the end of input still owes: a held CR, the last field's closing
  // quote, or an empty last field.
  unsigned char* finish(unsigned char* out);

  const TextConventions text;
  StreamKernel kernel;     // none on the reference path
  bool in_record = false;  // the current field's opening quote is written
  bool owed = false;       // after a tab, the next field's opening quote is not
  bool held_cr = false;    // a CR whose meaning depends on the next byte
  bool ended = false;      // the end-of-file mark is seen

 private:
  std::size_t run_kernel(const unsigned char* in, std::size_t n, unsigned char*& out);
};

}  // namespace tsv2csv
