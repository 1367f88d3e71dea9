// The quoted reading: TSV as spreadsheets and CSV libraries write it, where a
// field that starts with a quote runs to the next quote that is not doubled
// and may hold tabs and line breaks.  Outside quoted fields the text is plain
// text, so the plain conversion (and its kernels) takes every run up to the
// next quote; inside one, every byte is content and a doubled quote is
// already written as CSV writes it, so the field is copied as it stands.
#include <cstdint>
#include <cstring>

#include "convert.h"

namespace tsv2csv {

namespace {


// After a block the quoted kernel could not take, it rests for this many
// quoted fields: where quoted fields sit among unquoted ones, as most
// writers quote, it would miss at nearly every field.  Callgrind, 8 MB of
// the realistic rows quoted where a cell needs it: 24.6, 22.7, 22.4 and 22.3
// million instructions resting 0, 4, 16 and 64 fields; 16.5 million for
// every rest where every cell is quoted.
constexpr unsigned char kQuotedKernelRest = 16;

// The first "" in [p, end), or end; eight bytes at a time.
unsigned char* find_two_quotes(unsigned char* p, unsigned char* end) {
  constexpr std::uint64_t kOnes = 0x0101010101010101, kHighs = 0x8080808080808080, kQuotes = kOnes * '"';
  for (; end - p >= 9; p += 8) {
    std::uint64_t a, b;
    std::memcpy(&a, p, 8);
    std::memcpy(&b, p + 1, 8);
    const std::uint64_t x = (a ^ kQuotes) | (b ^ kQuotes);  // a zero byte where both are quotes
    if (((x - kOnes) & ~x & kHighs) != 0) break;
  }
  for (; end - p >= 2; ++p)
    if (p[0] == '"' && p[1] == '"') return p;
  return end;
}

// The plain kernels write an empty field as "".  In what they write of text
// without quotes, a "" beside a comma is an empty field that is not its
// record's only one: a NULL, so it is taken out.  Returns the new end.
unsigned char* drop_null_fields(unsigned char* from, unsigned char* end) {
  unsigned char* to = nullptr;    // where the kept bytes go, once one is dropped
  unsigned char* kept = nullptr;  // the kept bytes not yet moved
  for (unsigned char* p = find_two_quotes(from, end); p != end; p = find_two_quotes(p + 2, end)) {
    if (!((p > from && p[-1] == ',') || (end - p > 2 && p[2] == ','))) continue;
    if (to == nullptr) {
      to = p;
    } else {
      std::memmove(to, kept, static_cast<std::size_t>(p - kept));
      to += p - kept;
    }
    kept = p + 2;
  }
  if (to == nullptr) return end;
  std::memmove(to, kept, static_cast<std::size_t>(end - kept));
  return to + (end - kept);
}

// Bytes that the quoted reading's own step takes when a field begins with
// them: they may make it an empty one.
bool begins_empty(unsigned char c) { return c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

// The first c in [p, end), or end.
const unsigned char* Converter::find(const unsigned char* p, const unsigned char* end, unsigned char c) const {
  if (quoted_.find != nullptr) return quoted_.find(p, end, c);
  const void* at = std::memchr(p, c, static_cast<std::size_t>(end - p));
  return at != nullptr ? static_cast<const unsigned char*>(at) : end;
}

std::uint64_t Converter::count_lf(const unsigned char* p, const unsigned char* end) const {
  const auto n = static_cast<std::size_t>(end - p);
  if (quoted_.count_lines != nullptr) return quoted_.count_lines(p, n);
  std::uint64_t lines = 0;
  for (std::size_t i = 0; i < n; ++i) lines += p[i] == '\n';
  return lines;
}

// Lines are counted once for each piece of text read, unless a message
// needs one sooner.  The line of a quoted field's opening is needed only if
// the input ends inside it, so only its place is kept until the piece ends.
std::uint64_t Converter::line_at(const unsigned char* p) {
  if (open_at_ != nullptr && open_at_ <= p) {
    const unsigned char* at = open_at_;
    open_at_ = nullptr;
    open_quote_line_ = line_at(at);
  }
  lines_ += count_lf(counted_, p);
  counted_ = p;
  return lines_ + 1;
}

// Text in which every field is quoted, from inside a quoted field: the
// kernel takes the blocks in which every quote stands where a quoted field
// allows, and the state is taken from where it stopped.
const unsigned char* Converter::run_quoted_kernel(const unsigned char* p, const unsigned char* end,
                                                  unsigned char*& out) {
  QuotedScan scan;
  const std::size_t got = quoted_.convert(p, static_cast<std::size_t>(end - p), out, scan);
  if (got == 0) {
    quoted_kernel_rests_ = kQuotedKernelRest;
    return p;
  }
  if (scan.last_open != nullptr) open_at_ = scan.last_open;
  switch (p[got - 1]) {
    case '\t':  // the next field's opening quote is owed
      if (!scan.inside) {
        quote_ = Quote::none;
        in_record_ = false;
        owed_ = true;
      }
      break;
    case '\n':
      if (!scan.inside) {
        quote_ = Quote::none;
        in_record_ = false;
      }
      break;
    case '\r':  // after a closing quote: both held, as the reference holds them
      if (!scan.inside) {
        out -= text_.crlf_line_ends ? 2 : 1;  // the quote, and the CR where it was written
        held_cr_ = true;
        quote_ = Quote::closed_cr;
      }
      break;
    case '"':  // closing, or the first of two: the next byte says
      if (!scan.inside) {
        --out;
        quote_ = Quote::quote;
      }
      break;
    default:
      break;
  }
  return p + got;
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
      if (held_cr_ && !in_record_) {  // a CR began a field after a tab
        held_cr_ = false;
        if (c == '\n') {  // a line end: the field was empty
          owed_ = false;
          return line_end(out);
        }
        *out++ = '"';
        *out++ = '\r';
        in_record_ = true;
        owed_ = false;
        return step_quoted(at, out);
      }
      if (c == '"' && !in_record_) {  // opens a quoted field: its quote is the field's
        *out++ = '"';
        in_record_ = true;
        owed_ = false;
        quote_ = Quote::open;
        open_at_ = at;
        return out;
      }
      // An empty field without quotes is a NULL, written as nothing, unless
      // it is its record's only field (an empty line), which put() writes "".
      if (!in_record_ && (owed_ || c == '\t')) {
        switch (c) {
          case '\t':
            *out++ = ',';
            owed_ = true;
            return out;
          case '\n':
            owed_ = false;
            return line_end(out);
          case '\r':  // content, or the CR of a line end
            held_cr_ = true;
            return out;
          default:
            break;
        }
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
    line_at(p);
    return out;
  }
  // The end mark ends the input inside a quoted field too: the text is read
  // up to it, and the mark by the reference.
  const unsigned char* mark = text_.ctrl_z_ends_input ? find(in, end, 0x1A) : end;
  end = mark;
  while (p < end && !ended_) {
    const unsigned char* q = p;
    if (quote_ == Quote::none && *p != '"' && (in_record_ || (!held_cr_ && !begins_empty(*p)))) {
      unsigned char* const from = out;
      const std::size_t got = convert_until_stop(p, static_cast<std::size_t>(end - p), out);
      p += got;
      if (got > 0) {
        out = drop_null_fields(from, out);
        continue;
      }
    } else if (quote_ == Quote::open) {
      if (try_quoted_kernel_ && static_cast<std::size_t>(end - p) >= kQuotedKernelMinInput) {
        try_quoted_kernel_ = false;
        const unsigned char* after = run_quoted_kernel(p, end, out);
        if (after != p) {
          p = after;
          continue;
        }
      }
      q = find(p, end, '"');
      std::memcpy(out, p, static_cast<std::size_t>(q - p));
      out += q - p;
      // A doubled quote and a closing one before a tab or line feed, as the
      // reference reads them; any other quote is left to it.
      if (q + 1 < end && q[1] == '"') {
        *out++ = '"';
        *out++ = '"';
        p = q + 2;
        continue;
      }
      if (q + 1 < end && (q[1] == '\t' || q[1] == '\n')) {
        quote_ = Quote::none;
        p = q + 1;
        continue;
      }
    }
    if (q < end) {
      const Quote before = quote_;
      out = step_quoted(q, out);
      if (before == Quote::none && quote_ == Quote::open && quoted_.convert != nullptr) {
        try_quoted_kernel_ = quoted_kernel_rests_ == 0;
        if (quoted_kernel_rests_ > 0) --quoted_kernel_rests_;
      }
    }
    p = q + (q < end);
  }
  if (mark < in + n && !ended_) out = step_quoted(mark, out);
  line_at(p);
  return out;
}

unsigned char* Converter::finish_quoted(unsigned char* out) {
  counted_ = nullptr;
  if (!in_record_) {  // an empty last field is a NULL; a CR alone is content
    if (held_cr_) {
      *out++ = '"';
      *out++ = '\r';
      *out++ = '"';
    }
    held_cr_ = owed_ = false;
  }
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
