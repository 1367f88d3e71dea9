#include "convert.h"

#include <algorithm>

namespace tsv2csv {

namespace {

// The byte at which a reading takes over from the plain conversion.
unsigned char stop_of(Reading reading) {
  switch (reading) {
    case Reading::quoted:
      return '"';
    case Reading::escaped:
      return '\\';
    case Reading::plain:
      break;
  }
  return 0;
}

}  // namespace

Converter::Converter(TextConventions text, Path path, Reading reading)
    : text_(text),
      path_(path),
      kernel_(path_supported(path) ? kernel_for(path, text, stop_of(reading)) : nullptr),
      reading_(reading),
      quoted_(reading == Reading::quoted && path_supported(path) ? quoted_kernels_for(path, text) : QuotedKernels{}),
      utf16_(false, text.ctrl_z_ends_input, path) {}

// The reference conversion, one byte at a time.
unsigned char* Converter::put(unsigned char c, unsigned char* out) {
  if (c == 0x1A && text_.ctrl_z_ends_input) {
    ended_ = true;
    return out;
  }
  if (held_cr_) {
    held_cr_ = false;
    if (c != '\n') *out++ = '\r';  // not part of a line end: field content
  }
  if (!in_record_) {
    *out++ = '"';
    in_record_ = true;
    owed_ = false;
  }
  switch (c) {
    case '\t':
      *out++ = '"';
      *out++ = ',';
      *out++ = '"';
      break;
    case '\n':
      *out++ = '"';
      out = line_end(out);
      in_record_ = false;
      break;
    case '\r':
      held_cr_ = true;
      break;
    case '"':
      *out++ = '"';
      *out++ = '"';
      break;
    default:
      *out++ = c;
  }
  return out;
}

unsigned char* Converter::line_end(unsigned char* out) {
  if (text_.crlf_line_ends) *out++ = '\r';
  *out++ = '\n';
  return out;
}

// A byte that is field content whatever its value (one that a reading has
// decoded): only a quote is doubled.
unsigned char* Converter::put_content(unsigned char c, unsigned char* out) {
  if (held_cr_) {
    held_cr_ = false;
    *out++ = '\r';
  }
  if (!in_record_) {
    *out++ = '"';
    in_record_ = true;
    owed_ = false;
  }
  if (c == '"') *out++ = '"';
  *out++ = c;
  return out;
}

// After a tab the readings hold back the next field's opening quote: what
// the field begins with decides whether it is written (a quoted field brings
// its own; a NULL has none).
unsigned char* Converter::owe_field_quote(unsigned char* out) {
  in_record_ = false;
  owed_ = true;
  return out - 1;
}

// The kernel on in[0, n), from inside a record; returns what it consumed.
std::size_t Converter::run_kernel(const unsigned char* in, std::size_t n, unsigned char*& out) {
  if (held_cr_) {  // settled by the next byte, which is left to convert
    held_cr_ = false;
    if (in[0] != '\n') *out++ = '\r';
  }
  bool opened = !in_record_;
  if (opened) *out++ = '"';
  std::size_t i = kernel_(in, n, out);
  // A kernel leaves a record open.  When it took nothing, or its last byte
  // was a line feed, the record it opened may never begin (an end mark may
  // come next): its opening quote is left to the byte loop.
  in_record_ = i == 0 ? !opened : in[i - 1] != '\n';
  if (!in_record_) --out;
  if (i > 0) owed_ = false;
  return i;
}

// The reference loop, with the kernel for the bulk where the path has one.
unsigned char* Converter::convert_bytes(const unsigned char* in, std::size_t n, unsigned char* out) {
  std::size_t i = 0;
  if (kernel_ != nullptr && n >= kKernelMinInput && !ended_) i = run_kernel(in, n, out);
  for (; i < n && !ended_; ++i) out = put(in[i], out);
  return out;
}

// Plain text up to the next byte the reading handles itself, at which the
// kernel stops: what the kernel took (nothing in the last bytes of a piece
// or before an end mark; those take the reading's own loop).
std::size_t Converter::convert_until_stop(const unsigned char* in, std::size_t n, unsigned char*& out) {
  if (kernel_ == nullptr || n < kKernelMinInput) return 0;
  const std::size_t got = run_kernel(in, n, out);
  if (got > 0 && in[got - 1] == '\t') out = owe_field_quote(out);  // as the readings leave a tab
  return got;
}

// UTF-16 is converted as the UTF-8 it is transcoded to, a piece at a time.
unsigned char* Converter::convert_utf16(const unsigned char* in, std::size_t n, unsigned char* out) {
  for (std::size_t i = 0; i < n && !ended_; i += kUtf16Piece) {
    std::size_t len = utf16_.decode(in + i, std::min(kUtf16Piece, n - i), utf8_);
    out = read(utf8_, len, out);
  }
  return out;
}

// Text, once its encoding is known, as the reading reads it.
unsigned char* Converter::read(const unsigned char* in, std::size_t n, unsigned char* out) {
  switch (reading_) {
    case Reading::quoted:
      return read_quoted(in, n, out);
    case Reading::escaped:
      return read_escaped(in, n, out);
    case Reading::plain:
      break;
  }
  return convert_bytes(in, n, out);
}

// What the reading still holds at the end of input.
unsigned char* Converter::finish_reading(unsigned char* out) {
  switch (reading_) {
    case Reading::quoted:
      return finish_quoted(out);
    case Reading::escaped:
      return finish_escaped(out);
    case Reading::plain:
      break;
  }
  return out;
}

// Until the first bytes decide the mode they are held: a mark is written as
// the UTF-8 signature, bytes that only began like one are field content.
unsigned char* Converter::take_start(unsigned char c, unsigned char* out) {
  start_[start_len_++] = c;
  const unsigned char* s = start_;
  const bool utf16le = start_len_ == 2 && s[0] == 0xFF && s[1] == 0xFE;
  const bool utf16be = start_len_ == 2 && s[0] == 0xFE && s[1] == 0xFF;
  const bool utf8 = start_len_ == 3 && s[0] == 0xEF && s[1] == 0xBB && s[2] == 0xBF;
  if (utf16le || utf16be || utf8) {
    *out++ = 0xEF;
    *out++ = 0xBB;
    *out++ = 0xBF;
    start_len_ = 0;
    mode_ = utf8 ? Mode::bytes : Mode::utf16;
    if (!utf8) utf16_ = Utf16Decoder(utf16be, text_.ctrl_z_ends_input, path_);
    return out;
  }
  const bool may_be_mark = start_len_ == 1 ? s[0] == 0xEF || s[0] == 0xFF || s[0] == 0xFE
                                           : start_len_ == 2 && s[0] == 0xEF && s[1] == 0xBB;
  return may_be_mark ? out : replay_start(out);
}

// The held bytes were no mark: they are converted as bytes.
unsigned char* Converter::replay_start(unsigned char* out) {
  mode_ = Mode::bytes;
  out = read(start_, start_len_, out);
  start_len_ = 0;
  return out;
}

std::size_t Converter::feed(const unsigned char* in, std::size_t n, unsigned char* out) {
  unsigned char* o = out;
  std::size_t i = 0;
  while (mode_ == Mode::start && i < n) o = take_start(in[i++], o);
  if (mode_ == Mode::bytes && !ended_) o = read(in + i, n - i, o);
  if (mode_ == Mode::utf16 && !ended_) o = convert_utf16(in + i, n - i, o);
  return static_cast<std::size_t>(o - out);
}

std::size_t Converter::finish(unsigned char* out) {
  unsigned char* o = out;
  if (mode_ == Mode::start) o = replay_start(o);
  if (mode_ == Mode::utf16 && !ended_) {
    std::size_t len = utf16_.finish(utf8_);
    o = read(utf8_, len, o);
  }
  o = finish_reading(o);
  if (held_cr_) *o++ = '\r';
  if (in_record_) {
    *o++ = '"';
  } else if (owed_) {  // an empty last field
    *o++ = '"';
    *o++ = '"';
  }
  held_cr_ = in_record_ = owed_ = false;
  return static_cast<std::size_t>(o - out);
}

}  // namespace tsv2csv
