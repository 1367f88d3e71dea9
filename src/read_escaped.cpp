// The escaped reading: TSV as databases write it, where a backslash sequence
// stands for a byte that would otherwise end a field or a record, and a field
// that is exactly \N is a NULL.  Text without a backslash is plain text, so
// the plain conversion (and its kernels) takes every run between them.
#include "convert.h"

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
unsigned char* Converter::write_null_then(unsigned char c, unsigned char* out) {
  if (c == '\t') {
    *out++ = ',';
    owed_ = true;
    return out;
  }
  if (!owed_) {
    *out++ = '"';
    *out++ = '"';
  }
  owed_ = false;
  return line_end(out);
}

// The reference: one byte at a time.  A field starts where no opening quote
// has been written for it (!in_record_).
unsigned char* Converter::step_escaped(unsigned char c, unsigned char* out) {
  if (c == 0x1A && text_.ctrl_z_ends_input) {
    ended_ = true;
    return out;
  }
  switch (escape_) {
    case Escape::none:
      if (c == '\\') {
        escape_ = Escape::backslash;
        return out;
      }
      out = put(c, out);
      return c == '\t' ? owe_field_quote(out) : out;
    case Escape::backslash:
      if (c == 'N' && !in_record_) {
        escape_ = Escape::null;
        return out;
      }
      escape_ = Escape::none;
      if (int b = unescaped(c); b >= 0) return put_content(static_cast<unsigned char>(b), out);
      return step_escaped(c, put_content('\\', out));
    case Escape::null:
      if (c == '\r') {
        escape_ = Escape::null_cr;
        return out;
      }
      escape_ = Escape::none;
      if (c == '\t' || c == '\n') return write_null_then(c, out);
      return step_escaped(c, put_content('N', put_content('\\', out)));
    case Escape::null_cr:
      escape_ = Escape::none;
      if (c == '\n') return write_null_then(c, out);
      return step_escaped(c, put('\r', put_content('N', put_content('\\', out))));
  }
  return out;
}

unsigned char* Converter::read_escaped(const unsigned char* in, std::size_t n, unsigned char* out) {
  const unsigned char* p = in;
  const unsigned char* const end = in + n;
  if (path_ == Path::reference) {
    while (p < end && !ended_) out = step_escaped(*p++, out);
    return out;
  }
  while (p < end && !ended_) {
    if (escape_ == Escape::none && *p != '\\') {
      const std::size_t got = convert_until_stop(p, static_cast<std::size_t>(end - p), out);
      p += got;
      if (got > 0) continue;
    } else if (escape_ == Escape::none && end - p >= 3) {
      // The sequences databases write most, as the reference reads them.
      if (p[1] == 'N' && !in_record_ && (p[2] == '\t' || p[2] == '\n')) {
        out = write_null_then(p[2], out);
        p += 3;
        continue;
      }
      if (int b = unescaped(p[1]); b >= 0) {
        out = put_content(static_cast<unsigned char>(b), out);
        p += 2;
        continue;
      }
    }
    out = step_escaped(*p++, out);
  }
  return out;
}

unsigned char* Converter::finish_escaped(unsigned char* out) {
  switch (escape_) {
    case Escape::none:
      break;
    case Escape::backslash:  // a final backslash is itself
      out = put_content('\\', out);
      break;
    case Escape::null:  // a NULL last field, or the only one of its record
      if (!owed_) {
        *out++ = '"';
        *out++ = '"';
      }
      owed_ = false;
      break;
    case Escape::null_cr:
      out = put('\r', put_content('N', put_content('\\', out)));
      break;
  }
  escape_ = Escape::none;
  return out;
}

}  // namespace tsv2csv
