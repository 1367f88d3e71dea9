// The converter (convert.h): the first bytes choose the mark and the
// encoding, and the reading chosen with the stream reads the text.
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
      reading_(reading),
      fields_(text, path_supported(path) ? StreamKernel(path, text, stop_of(reading)) : StreamKernel()),
      quoted_(reading == Reading::quoted ? path : Path::reference, text),
      escaped_(path == Path::reference),
      utf16_(false, text.ctrl_z_ends_input, path) {}

// UTF-16 is converted as the UTF-8 it is transcoded to, a piece at a time.
unsigned char* Converter::convert_utf16(const unsigned char* in, std::size_t n, unsigned char* out) {
  for (std::size_t i = 0; i < n && !fields_.ended; i += kUtf16Piece) {
    std::size_t len = utf16_.decode(in + i, std::min(kUtf16Piece, n - i), utf8_);
    out = read(utf8_, len, out);
  }
  return out;
}

// Text, once its encoding is known, as the reading reads it.
unsigned char* Converter::read(const unsigned char* in, std::size_t n, unsigned char* out) {
  switch (reading_) {
    case Reading::quoted:
      return quoted_.read(fields_, in, n, out);
    case Reading::escaped:
      return escaped_.read(fields_, in, n, out);
    case Reading::plain:
      break;
  }
  return fields_.convert(in, n, out);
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
  const bool may_be_mark =
      start_len_ == 1 ? s[0] == 0xEF || s[0] == 0xFF || s[0] == 0xFE : start_len_ == 2 && s[0] == 0xEF && s[1] == 0xBB;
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
  if (mode_ == Mode::bytes && !fields_.ended) o = read(in + i, n - i, o);
  if (mode_ == Mode::utf16 && !fields_.ended) o = convert_utf16(in + i, n - i, o);
  return static_cast<std::size_t>(o - out);
}

std::size_t Converter::finish(unsigned char* out) {
  unsigned char* o = out;
  if (mode_ == Mode::start) o = replay_start(o);
  if (mode_ == Mode::utf16 && !fields_.ended) {
    std::size_t len = utf16_.finish(utf8_);
    o = read(utf8_, len, o);
  }
  switch (reading_) {
    case Reading::quoted:
      o = quoted_.finish(fields_, o);
      break;
    case Reading::escaped:
      o = escaped_.finish(fields_, o);
      break;
    case Reading::plain:
      break;
  }
  o = fields_.finish(o);
  return static_cast<std::size_t>(o - out);
}

}  // namespace tsv2csv
