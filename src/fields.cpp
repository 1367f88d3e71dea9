// The plain conversion of bytes and the opening rule (fields.h).
#include "fields.h"

namespace tsv2csv {

unsigned char* Fields::put(unsigned char c, unsigned char* out) {
  if (c == 0x1A && text.ctrl_z_ends_input) {
    ended = true;
    return out;
  }
  if (held_cr) {
    held_cr = false;
    if (c != '\n') *out++ = '\r';  // not part of a line end: field content
  }
  if (!in_record) {
    *out++ = '"';
    in_record = true;
    owed = false;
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
      in_record = false;
      break;
    case '\r':
      held_cr = true;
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

unsigned char* Fields::put_content(unsigned char c, unsigned char* out) {
  if (held_cr) {
    held_cr = false;
    *out++ = '\r';
  }
  if (!in_record) {
    *out++ = '"';
    in_record = true;
    owed = false;
  }
  if (c == '"') *out++ = '"';
  *out++ = c;
  return out;
}

// The kernel on in[0, n), from inside a record; returns what it consumed.
std::size_t Fields::run_kernel(const unsigned char* in, std::size_t n, unsigned char*& out) {
  if (held_cr) {  // settled by the next byte, which is left to convert
    held_cr = false;
    if (in[0] != '\n') *out++ = '\r';
  }
  bool opened = !in_record;
  if (opened) *out++ = '"';
  std::size_t i = kernel(in, n, out);
  // A kernel leaves a record open.  When it took nothing, or its last byte
  // was a line feed, the record it opened may never begin (an end mark may
  // come next): its opening quote is left to the byte loop.
  in_record = i == 0 ? !opened : in[i - 1] != '\n';
  if (!in_record) --out;
  if (i > 0) owed = false;
  return i;
}

unsigned char* Fields::convert(const unsigned char* in, std::size_t n, unsigned char* out) {
  std::size_t i = 0;
  if (kernel != nullptr && n >= kKernelMinInput && !ended) i = run_kernel(in, n, out);
  for (; i < n && !ended; ++i) out = put(in[i], out);
  return out;
}

std::size_t Fields::convert_until_stop(const unsigned char* in, std::size_t n, unsigned char*& out) {
  if (kernel == nullptr || n < kKernelMinInput) return 0;
  std::size_t got = run_kernel(in, n, out);
  // A CR of a CR LF that the kernel took last wrote nothing: it is left to
  // the reading with its line feed, so that what came before it (a tab)
  // decides as it would without it.
  if (got > 0 && in[got - 1] == '\r' && in[got] == '\n') --got;
  if (got > 0 && in[got - 1] == '\t') out = owe_field_quote(out);
  return got;
}

unsigned char* Fields::finish(unsigned char* out) {
  if (held_cr) *out++ = '\r';
  if (in_record) {
    *out++ = '"';
  } else if (owed) {  // an empty last field
    *out++ = '"';
    *out++ = '"';
  }
  held_cr = in_record = owed = false;
  return out;
}

}  // namespace tsv2csv
