// The quoted reading: TSV as spreadsheets and CSV libraries write it, where a
// field that starts with a quote runs to the next quote that is not doubled
// and may hold tabs and line breaks.  Outside quoted fields the text is plain
// text, so the plain conversion (and its kernels) takes every run up to the
// next quote; inside one, every byte is content and a doubled quote is
// already written as CSV writes it, so the field is copied as it stands.
#include <cstring>

#include "convert.h"

namespace tsv2csv {

namespace {

const unsigned char* find(const unsigned char* p, const unsigned char* end, unsigned char c) {
  const void* at = std::memchr(p, c, static_cast<std::size_t>(end - p));
  return at != nullptr ? static_cast<const unsigned char*>(at) : end;
}

std::uint64_t count_lf(const unsigned char* p, const unsigned char* end) {
  std::uint64_t n = 0;
  for (; p < end; ++p) n += *p == '\n';
  return n;
}

}  // namespace

// Lines are counted only up to where a message may need them.
std::uint64_t Converter::line_at(const unsigned char* p) {
  lines_ += count_lf(counted_, p);
  counted_ = p;
  return lines_ + 1;
}

// The reference: one byte at a time; `at` is in the text being read.
unsigned char* Converter::step_quoted(const unsigned char* at, unsigned char* out) {
  const unsigned char c = *at;
  if (c == 0x1A && text_.ctrl_z_ends_input) {
    ended_ = true;
    return out;
  }
  switch (quote_) {
    case Quote::none:
      if (c == '"' && !in_record_) {  // opens a quoted field: its quote is the field's
        *out++ = '"';
        in_record_ = true;
        owed_ = false;
        quote_ = Quote::open;
        open_quote_line_ = line_at(at);
        return out;
      }
      out = put(c, out);
      return c == '\t' ? owe_field_quote(out) : out;
    case Quote::open:
      if (c == '"') {
        quote_ = Quote::quote;
      } else {
        *out++ = c;
      }
      return out;
    case Quote::quote:
      if (c == '"') {  // a doubled quote, written doubled
        *out++ = '"';
        *out++ = '"';
        quote_ = Quote::open;
        return out;
      }
      quote_ = Quote::closed;
      return step_quoted(at, out);
    case Quote::closed:
      if (c == '\r') {  // a line end, if a line feed follows
        quote_ = Quote::closed_cr;
        return put(c, out);
      }
      quote_ = Quote::none;
      // What follows the closing quote up to the next tab or line end is
      // kept, as CSV readers keep it, and reported.
      if (c != '\t' && c != '\n' && text_after_quote_line_ == 0) text_after_quote_line_ = line_at(at);
      return step_quoted(at, out);
    case Quote::closed_cr:
      quote_ = Quote::none;
      if (c != '\n' && text_after_quote_line_ == 0) text_after_quote_line_ = line_at(at);
      return step_quoted(at, out);
  }
  return out;
}

unsigned char* Converter::read_quoted(const unsigned char* in, std::size_t n, unsigned char* out) {
  counted_ = in;
  const unsigned char* p = in;
  const unsigned char* end = in + n;
  if (path_ == Path::reference) {
    while (p < end && !ended_) out = step_quoted(p++, out);
    lines_ += count_lf(counted_, p);
    return out;
  }
  // The end mark ends the input inside a quoted field too: the text is read
  // up to it, and the mark by the reference.
  const unsigned char* mark = text_.ctrl_z_ends_input ? find(in, end, 0x1A) : end;
  end = mark;
  while (p < end && !ended_) {
    const unsigned char* q = find(p, end, '"');
    if (quote_ == Quote::none) {
      if (q > p) {
        out = convert_bytes(p, static_cast<std::size_t>(q - p), out);
        if (q[-1] == '\t') out = owe_field_quote(out);  // as the reference leaves a tab
      }
    } else if (quote_ == Quote::open) {
      std::memcpy(out, p, static_cast<std::size_t>(q - p));
      out += q - p;
    } else {
      q = p;
    }
    if (q < end) out = step_quoted(q, out);
    p = q + (q < end);
  }
  if (mark < in + n && !ended_) out = step_quoted(mark, out);
  lines_ += count_lf(counted_, p);
  counted_ = p;
  return out;
}

unsigned char* Converter::finish_quoted(unsigned char* out) {
  counted_ = nullptr;
  switch (quote_) {
    case Quote::open:  // left open: reported, and closed by finish()
      return out;
    case Quote::closed_cr:  // the CR is content, after the closing quote
      if (text_after_quote_line_ == 0) text_after_quote_line_ = lines_ + 1;
      break;
    case Quote::none:
    case Quote::quote:
    case Quote::closed:
      break;
  }
  quote_ = Quote::none;
  return out;
}

}  // namespace tsv2csv
