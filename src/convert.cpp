#include "convert.h"

namespace tsv2csv {

Converter::Converter(TextConventions text, Path path)
    : text_(text), kernel_(path_supported(path) ? kernel_for(path, text) : nullptr), path_(path) {}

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
  }
  switch (c) {
    case '\t':
      *out++ = '"';
      *out++ = ',';
      *out++ = '"';
      break;
    case '\n':
      *out++ = '"';
      if (text_.crlf_line_ends) *out++ = '\r';
      *out++ = '\n';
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

std::size_t Converter::feed(const unsigned char* in, std::size_t n, unsigned char* out) {
  if (mode_ != Mode::bytes) return feed_start(in, n, out);
  unsigned char* o = out;
  std::size_t i = 0;
  if (kernel_ != nullptr) {
    if (held_cr_ && n > 0 && !ended_) {  // settled by the next byte, which is left to convert
      held_cr_ = false;
      if (in[0] != '\n') *o++ = '\r';
    }
    if (n - i >= kKernelMinInput && !ended_) {
      bool opened = !in_record_;
      if (opened) *o++ = '"';
      std::size_t done = kernel_(in + i, n - i, o);
      i += done;
      // A kernel leaves a record open.  When it took nothing, or its last
      // byte was a line feed, the record it opened may never begin (an end
      // mark may come next): its opening quote is left to the byte loop.
      in_record_ = done == 0 ? !opened : in[i - 1] != '\n';
      if (!in_record_) --o;
    }
  }
  for (; i < n && !ended_; ++i) o = put(in[i], o);
  return static_cast<std::size_t>(o - out);
}

std::size_t Converter::finish(unsigned char* out) {
  if (mode_ != Mode::bytes) return finish_start(out);
  unsigned char* o = out;
  if (held_cr_) *o++ = '\r';
  if (in_record_) *o++ = '"';
  held_cr_ = in_record_ = false;
  return static_cast<std::size_t>(o - out);
}

// Until the first bytes decide the mode, they are held: a signature is
// written as it is, bytes that only began like one are field content.  Then
// the entry of the UTF-16 modes.
std::size_t Converter::feed_start(const unsigned char* in, std::size_t n, unsigned char* out) {
  unsigned char* o = out;
  std::size_t i = 0;
  while (mode_ == Mode::start && i < n) {
    start_[start_len_++] = in[i++];
    const unsigned char* s = start_;
    if (start_len_ == 1 && (s[0] == 0xEF || s[0] == 0xFF || s[0] == 0xFE)) continue;
    if (start_len_ == 2 && s[0] == 0xEF && s[1] == 0xBB) continue;
    if (start_len_ == 2 && s[0] == 0xFF && s[1] == 0xFE) mode_ = Mode::utf16le;
    if (start_len_ == 2 && s[0] == 0xFE && s[1] == 0xFF) mode_ = Mode::utf16be;
    if (mode_ != Mode::start) unit_kernel_ = unit_kernel(mode_ == Mode::utf16be);
    if (mode_ != Mode::start || (start_len_ == 3 && s[2] == 0xBF)) {
      for (unsigned k = 0; k < start_len_; ++k) *o++ = start_[k];  // the signature itself
      start_len_ = 0;
      if (mode_ == Mode::start) mode_ = Mode::bytes;
    } else {
      o = replay_start(o);
    }
  }
  if (mode_ == Mode::utf16le) o += feed_utf16<false>(in + i, n - i, o);
  if (mode_ == Mode::utf16be) o += feed_utf16<true>(in + i, n - i, o);
  if (mode_ == Mode::bytes && !ended_) o += feed(in + i, n - i, o);
  return static_cast<std::size_t>(o - out);
}

// The held bytes were no signature: they are converted as bytes.
unsigned char* Converter::replay_start(unsigned char* out) {
  mode_ = Mode::bytes;
  for (unsigned k = 0; k < start_len_ && !ended_; ++k) out = put(start_[k], out);
  start_len_ = 0;
  return out;
}

std::size_t Converter::finish_start(unsigned char* out) {
  if (mode_ == Mode::utf16le || mode_ == Mode::utf16be) return finish_utf16(out);
  unsigned char* o = replay_start(out);
  return static_cast<std::size_t>(o - out) + finish(o);
}

}  // namespace tsv2csv
