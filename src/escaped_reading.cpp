// The escaped reading (escaped_reading.h).  Text without a backslash is
// plain text, so the plain conversion (and its kernels) takes every run
// between them.
#include "escaped_reading.h"

namespace tsv2csv {

namespace {

// The byte that a backslash and c stand for, or -1 where the backslash is
// itself.
int unescaped(unsigned char c) {
  switch (c) {
    case '\\':
      return '\\';
    case 't':
      return '\t';
    case 'n':
      return '\n';
    case 'r':
      return '\r';
    case '0':
      return '\0';
    case 'b':
      return '\b';
    case 'f':
      return '\f';
    case 'v':
      return '\v';
    // A tab, line feed or CR itself, as the servers of MySQL and MariaDB
    // escape them.
    case '\t':
    case '\n':
    case '\r':
      return c;
    default:
      return -1;
  }
}

}  // namespace

// A NULL is written as nothing at all, not even quotes, so that a CSV reader
// tells it from an empty string; c is the tab or line feed that ends it.  A
// record that is one NULL is written "", as a blank line would be no record.
unsigned char* EscapedReading::write_null_then(Fields& f, unsigned char c, unsigned char* out) {
  if (c == '\t') {
    *out++ = ',';
    f.owed = true;
    return out;
  }
  if (!f.owed) {
    *out++ = '"';
    *out++ = '"';
  }
  f.owed = false;
  return f.line_end(out);
}

// The reference: one byte at a time.  A field starts where no opening quote
// has been written for it (!f.in_record).
unsigned char* EscapedReading::step(Fields& f, unsigned char c, unsigned char* out) {
  if (c == 0x1A && f.text.ctrl_z_ends_input) {
    f.ended = true;
    return out;
  }
  switch (escape_) {
    case Escape::none:
      if (c == '\\') {
        escape_ = Escape::backslash;
        return out;
      }
      out = f.put(c, out);
      return c == '\t' ? f.owe_field_quote(out) : out;
    case Escape::backslash:
      if (c == 'N' && !f.in_record) {
        escape_ = Escape::null;
        return out;
      }
      escape_ = Escape::none;
      if (int b = unescaped(c); b >= 0) return f.put_content(static_cast<unsigned char>(b), out);
      return step(f, c, f.put_content('\\', out));
    case Escape::null:
      if (c == '\r') {
        escape_ = Escape::null_cr;
        return out;
      }
      escape_ = Escape::none;
      if (c == '\t' || c == '\n') return write_null_then(f, c, out);
      return step(f, c, f.put_content('N', f.put_content('\\', out)));
    case Escape::null_cr:
      escape_ = Escape::none;
      if (c == '\n') return write_null_then(f, c, out);
      return step(f, c, f.put('\r', f.put_content('N', f.put_content('\\', out))));
  }
  return out;
}

// The kernel reads the field a backslash begins from the byte before it: it
// may begin at one only where that byte is in this piece and says so, a tab
// or line feed exactly where a field begins (!f.in_record).  Elsewhere (the
// first byte of a piece, or a NULL's field that the reading opened) the
// reading takes the sequence itself.
bool EscapedReading::kernel_may_begin_at(const Fields& f, const unsigned char* in, const unsigned char* p) {
  return p > in && (p[-1] == '\t' || p[-1] == '\n') != f.in_record;
}

unsigned char* EscapedReading::read(Fields& f, const unsigned char* in, std::size_t n, unsigned char* out) {
  const unsigned char* p = in;
  const unsigned char* const end = in + n;
  if (reference_) {
    while (p < end && !f.ended) out = step(f, *p++, out);
    return out;
  }
  while (p < end && !f.ended) {
    if (escape_ == Escape::none && (*p != '\\' || kernel_may_begin_at(f, in, p))) {
      const std::size_t got = f.convert_until_stop(p, static_cast<std::size_t>(end - p), out);
      p += got;
      if (got > 0) continue;
    }
    if (escape_ == Escape::none && *p == '\\' && end - p >= 3) {
      // The sequences databases write most, as the reference reads them.
      if (p[1] == 'N' && !f.in_record && (p[2] == '\t' || p[2] == '\n')) {
        out = write_null_then(f, p[2], out);
        p += 3;
        continue;
      }
      if (int b = unescaped(p[1]); b >= 0) {
        out = f.put_content(static_cast<unsigned char>(b), out);
        p += 2;
        continue;
      }
    }
    out = step(f, *p++, out);
  }
  return out;
}

unsigned char* EscapedReading::finish(Fields& f, unsigned char* out) {
  switch (escape_) {
    case Escape::none:
      break;
    case Escape::backslash:  // a final backslash is itself
      out = f.put_content('\\', out);
      break;
    case Escape::null:  // a NULL last field, or the only one of its record
      if (!f.owed) {
        *out++ = '"';
        *out++ = '"';
      }
      f.owed = false;
      break;
    case Escape::null_cr:
      out = f.put('\r', f.put_content('N', f.put_content('\\', out)));
      break;
  }
  escape_ = Escape::none;
  return out;
}

}  // namespace tsv2csv
