// The quoted reading (quoted_reading.h).  Outside quoted fields the text is
// plain text, so the plain conversion (and its kernels) takes every run up to
// the next quote; inside one, every byte is content and a doubled quote is
// already written as CSV writes it, so the field is copied as it stands.  The
// quoted kernel takes both in the blocks that hold quotes.
#include "quoted_reading.h"

#include <cstdint>
#include <cstring>

namespace tsv2csv {

namespace {

// Bytes at a field's start that the plain kernel is not given.  After a
// tab, a line end: the field is empty, and the plain kernel would write its
// "" with the comma before it out of the NULL pass's sight.  A tab: a NULL,
// which the quoted kernel writes as nothing at once, where the plain
// kernel's "" would be written and taken out again (callgrind, 4 MiB of tab
// and line feed: 5.65 instructions a byte against 40.9).  A line end at a
// record's start is an empty record, which the plain kernel takes at its
// speed (4 MiB of CR LF: 4.6 instructions a byte against 28.0 in the quoted
// kernel).
bool plain_kernel_skips(unsigned char c, bool after_tab) {
  return c == '\t' || (after_tab && (c == '\n' || c == '\r'));
}

}  // namespace

QuotedReading::QuotedReading(Path path, TextConventions text)
    : reference_(!path_supported(path) || path == Path::reference),
      kernels_(reference_ ? QuotedKernels{} : quoted_kernels_for(path, text)) {}

// The first c in [p, end), or end.
const unsigned char* QuotedReading::find(const unsigned char* p, const unsigned char* end, unsigned char c) const {
  if (kernels_.find != nullptr) return kernels_.find(p, end, c);
  const void* at = std::memchr(p, c, static_cast<std::size_t>(end - p));
  return at != nullptr ? static_cast<const unsigned char*>(at) : end;
}

std::uint64_t QuotedReading::count_lf(const unsigned char* p, const unsigned char* end) const {
  const auto n = static_cast<std::size_t>(end - p);
  if (kernels_.count_lines != nullptr) return kernels_.count_lines(p, n);
  std::uint64_t lines = 0;
  for (std::size_t i = 0; i < n; ++i) lines += p[i] == '\n';
  return lines;
}

// Lines are counted once for each piece of text read, unless a message
// needs one sooner.  The line of a quoted field's opening is needed only if
// the input ends inside it, so only its place is kept until the piece ends.
std::uint64_t QuotedReading::line_at(const unsigned char* p) {
  if (open_at_ != nullptr && open_at_ <= p) {
    const unsigned char* at = open_at_;
    open_at_ = nullptr;
    open_quote_line_ = line_at(at);
  }
  lines_ += count_lf(counted_, p);
  counted_ = p;
  return lines_ + 1;
}

// The kernel from where the reading stands (between fields or inside one,
// no CR held): it takes the blocks that break no rule, and the state is
// taken from where it stopped.
const unsigned char* QuotedReading::run_kernel(Fields& f, const unsigned char* p, const unsigned char* end,
                                               unsigned char*& out) {
  QuotedScan scan;
  // Only the first text after a closing quote is reported, so the kernel
  // takes the rest.
  scan.text_after_quote_seen = text_after_quote_line_ != 0;
  scan.at = quote_ == Quote::open ? QuotedAt::quoted
            : f.in_record         ? QuotedAt::unquoted
            : f.owed              ? QuotedAt::field_start
                                  : QuotedAt::record_start;
  const std::size_t got = kernels_.convert(p, static_cast<std::size_t>(end - p), out, scan);
  if (got == 0) return p;
  if (scan.last_open != nullptr) open_at_ = scan.last_open;
  quote_ = scan.at == QuotedAt::quoted ? Quote::open : Quote::none;
  f.in_record = scan.at == QuotedAt::quoted || scan.at == QuotedAt::unquoted;
  f.owed = scan.at == QuotedAt::field_start;
  return p + got;
}

// The reference: one byte at a time; `at` is in the text being read.
unsigned char* QuotedReading::step(Fields& f, const unsigned char* at, unsigned char* out) {
  const unsigned char c = *at;
  if (c == 0x1A && f.text.ctrl_z_ends_input) {
    f.ended = true;
    return out;
  }
  switch (quote_) {
    case Quote::none:
      if (f.held_cr && !f.in_record) {  // a CR began a field after a tab
        f.held_cr = false;
        if (c == '\n') {  // a line end: the field was empty
          f.owed = false;
          return f.line_end(out);
        }
        *out++ = '"';
        *out++ = '\r';
        f.in_record = true;
        f.owed = false;
        return step(f, at, out);
      }
      if (c == '"' && !f.in_record) {  // opens a quoted field: its quote is the field's
        *out++ = '"';
        f.in_record = true;
        f.owed = false;
        quote_ = Quote::open;
        open_at_ = at;
        return out;
      }
      // An empty field without quotes is a NULL, written as nothing, unless
      // it is its record's only field (an empty line), which put() writes "".
      if (!f.in_record && (f.owed || c == '\t')) {
        switch (c) {
          case '\t':
            *out++ = ',';
            f.owed = true;
            return out;
          case '\n':
            f.owed = false;
            return f.line_end(out);
          case '\r':  // content, or the CR of a line end
            f.held_cr = true;
            return out;
          default:
            break;
        }
      }
      out = f.put(c, out);
      return c == '\t' ? f.owe_field_quote(out) : out;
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
      return step(f, at, out);
    case Quote::closed:
      if (c == '\r') {  // a line end, if a line feed follows
        quote_ = Quote::closed_cr;
        return f.put(c, out);
      }
      quote_ = Quote::none;
      // What follows the closing quote up to the next tab or line end is
      // kept, as CSV readers keep it, and reported.
      if (c != '\t' && c != '\n' && text_after_quote_line_ == 0) text_after_quote_line_ = line_at(at);
      return step(f, at, out);
    case Quote::closed_cr:
      quote_ = Quote::none;
      if (c != '\n' && text_after_quote_line_ == 0) text_after_quote_line_ = line_at(at);
      return step(f, at, out);
  }
  return out;
}

unsigned char* QuotedReading::read(Fields& f, const unsigned char* in, std::size_t n, unsigned char* out) {
  counted_ = in;
  const unsigned char* p = in;
  const unsigned char* end = in + n;
  if (reference_) {
    while (p < end && !f.ended) out = step(f, p++, out);
    line_at(p);
    return out;
  }
  // The end mark ends the input inside a quoted field too: the text is read
  // up to it, and the mark by the reference.
  const unsigned char* mark = f.text.ctrl_z_ends_input ? find(in, end, 0x1A) : end;
  end = mark;
  // Text without quotes takes the plain kernel, and the quoted kernel the
  // rest; a block that the quoted kernel leaves takes the loops below.
  const unsigned char* retry = p;
  while (p < end && !f.ended) {
    const unsigned char* q = p;
    if (quote_ == Quote::none && *p != '"' && kernels_.drop_nulls != nullptr &&
        (f.in_record || (!f.held_cr && !plain_kernel_skips(*p, f.owed)))) {
      unsigned char* const from = out;
      const std::size_t got = f.convert_until_stop(p, static_cast<std::size_t>(end - p), out);
      p += got;
      if (got > 0) {
        out = kernels_.drop_nulls(from, out);
        continue;
      }
    }
    if ((quote_ == Quote::none || quote_ == Quote::open) && !f.held_cr && p >= retry && kernels_.convert != nullptr &&
        static_cast<std::size_t>(end - p) >= kQuotedKernelMinInput) {
      const unsigned char* after = run_kernel(f, p, end, out);
      if (after != p) {
        p = after;
        continue;
      }
      retry = p + 64;
    }
    if (quote_ == Quote::open) {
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
    if (q < end) out = step(f, q, out);
    p = q + (q < end);
  }
  if (mark < in + n && !f.ended) out = step(f, mark, out);
  line_at(p);
  return out;
}

unsigned char* QuotedReading::finish(Fields& f, unsigned char* out) {
  counted_ = nullptr;
  if (!f.in_record) {  // an empty last field is a NULL; a CR alone is content
    if (f.held_cr) {
      *out++ = '"';
      *out++ = '\r';
      *out++ = '"';
    }
    f.held_cr = f.owed = false;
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
