// The console writer and reader (console_text.h): UTF-8 to the console's
// UTF-16 and back, pieces held across writes and reads where they cut a
// character.
#include "console_text.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "utf8_encode.h"

namespace tsv2csv::console {

namespace {

// Length of the UTF-8 sequence that starts at p, of which avail bytes are
// here: 2 to 4 when it is complete; 0 when the bytes so far are a valid start
// that the next write may complete; -1 when p[0] starts no multi-byte
// sequence (overlong forms, surrogates and code points past U+10FFFF are no
// sequence either).
int sequence(const unsigned char* p, std::size_t avail) {
  const unsigned char b = p[0];
  int len;
  unsigned char lo = 0x80, hi = 0xBF;  // the range of the second byte
  if (b < 0xC2) return -1;
  if (b < 0xE0) {
    len = 2;
  } else if (b < 0xF0) {
    len = 3;
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;
  } else if (b < 0xF5) {
    len = 4;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
  } else {
    return -1;
  }
  for (int k = 1; k < len; ++k) {
    if (static_cast<std::size_t>(k) >= avail) return 0;
    const unsigned char c = p[k];
    if (c < lo || c > hi) return -1;
    lo = 0x80, hi = 0xBF;
  }
  return len;
}

char32_t decode(const unsigned char* p, int len) {
  char32_t c = p[0] & (0x7F >> len);
  for (int k = 1; k < len; ++k) c = c << 6 | (p[k] & 0x3F);
  return c;
}

// Bytes of the code page's character at p, of which avail bytes are here: 2
// for a lead byte and its trail byte, else 1.  No ANSI code page has a trail
// byte below 0x40, so a lead byte before a quote, a comma or a line end is a
// character alone (as the code page shows a lead byte cut short).
std::size_t ansi_length(const unsigned char* p, std::size_t avail) {
  return avail >= 2 && p[0] >= 0x80 && p[1] >= 0x40 && raw_ansi_lead_byte(p[0]) ? 2 : 1;
}

// What the bytes at p (avail of them, at least one) start: a UTF-8 sequence,
// a character of the code page, a lead byte alone, or the start of either of
// the first two that more bytes may complete.  UTF-8 comes first.
struct Char {
  enum Kind { utf8, ansi, lead_alone, partial } kind;
  std::size_t len;
};

Char character(const unsigned char* p, std::size_t avail) {
  if (p[0] < 0x80) return {Char::ansi, 1};
  const int len = sequence(p, avail);
  if (len > 0) return {Char::utf8, static_cast<std::size_t>(len)};
  if (len == 0) return {Char::partial, 0};
  if (!raw_ansi_lead_byte(p[0])) return {Char::ansi, 1};
  if (avail == 1) return {Char::partial, 0};
  return p[1] < 0x40 ? Char{Char::lead_alone, 1} : Char{Char::ansi, 2};
}

// UTF-16 text on its way to the console, written in pieces of at most
// kUnits, a surrogate pair never cut between two of them.
class Units {
 public:
  bool put(char32_t c) {
    if (len_ + 2 > kUnits && !flush()) return false;
    if (c < 0x10000) {
      u_[len_++] = static_cast<char16_t>(c);
    } else {
      c -= 0x10000;
      u_[len_++] = static_cast<char16_t>(0xD800 | c >> 10);
      u_[len_++] = static_cast<char16_t>(0xDC00 | (c & 0x3FF));
    }
    return true;
  }

  // n bytes of the code page that end where a character ends, in pieces of
  // as many characters as there is room for: every character of an ANSI code
  // page is one unit, of one byte or two, so a piece never cuts one in two.
  bool ansi(const unsigned char* p, std::size_t n) {
    while (n > 0) {
      if (len_ == kUnits && !flush()) return false;
      const std::size_t room = kUnits - len_;
      std::size_t k = n;  // n bytes are at most n characters
      if (n > room) {
        k = 0;
        for (std::size_t chars = 0; chars < room && k < n; ++chars) k += ansi_length(p + k, n - k);
      }
      std::size_t got = raw_ansi_to_utf16(p, k, u_ + len_, room);
      if (got == 0) {  // no code page to read them: ASCII stays readable
        for (std::size_t j = 0; j < k; j += ansi_length(p + j, k - j))
          u_[len_ + got++] = p[j] < 0x80 ? p[j] : u'\uFFFD';
      }
      len_ += got;
      p += k;
      n -= k;
    }
    return true;
  }

  bool flush() {
    std::size_t done = 0;
    while (done < len_) {
      long w = raw_console_write(u_ + done, len_ - done);
      if (w < 0) return false;
      if (w == 0) {  // no progress and no reason: never loop on it
        errno = EIO;
        return false;
      }
      done += static_cast<std::size_t>(w);
    }
    len_ = 0;
    return true;
  }

 private:
  char16_t u_[kUnits];
  std::size_t len_ = 0;
};

}  // namespace

long Writer::write(const unsigned char* buf, std::size_t n) {
  Units out;
  std::size_t i = 0;
  // The held start of a character, with as much of this write as it takes:
  // the characters it begins, until one of them reaches into this write.
  while (held_len_ > 0) {
    unsigned char seq[4];
    std::memcpy(seq, held_, held_len_);
    std::size_t m = held_len_;
    for (; m < 4 && m - held_len_ < n; ++m) seq[m] = buf[m - held_len_];
    const Char c = character(seq, m);
    if (c.kind == Char::partial) {  // still not complete: all of this write belongs to it
      std::memcpy(held_ + held_len_, buf, n);
      held_len_ += n;
      return static_cast<long>(n);
    }
    if (c.kind == Char::utf8 ? !out.put(decode(seq, static_cast<int>(c.len))) : !out.ansi(seq, c.len)) return -1;
    if (c.len >= held_len_) {
      i = c.len - held_len_;
      held_len_ = 0;
    } else {  // (the start of no UTF-8 sequence after all: the rest starts again)
      held_len_ -= c.len;
      std::memmove(held_, held_ + c.len, held_len_);
    }
  }
  // Characters of the code page go to it in runs, each ending where a
  // character ends; a lead byte alone ends its run, so that the code page
  // cannot take the byte after it for its trail.
  std::size_t run = i;
  while (i < n) {
    const Char c = buf[i] < 0x80 ? Char{Char::ansi, 1} : character(buf + i, n - i);
    if (c.kind == Char::ansi) {
      i += c.len;
      continue;
    }
    if (c.kind == Char::lead_alone) ++i;
    if (!out.ansi(buf + run, i - run)) return -1;
    if (c.kind == Char::partial) {
      held_len_ = n - i;
      std::memcpy(held_, buf + i, held_len_);
      i = n;
    } else if (c.kind == Char::utf8) {
      if (!out.put(decode(buf + i, static_cast<int>(c.len)))) return -1;
      i += c.len;
    }
    run = i;
  }
  if (!out.ansi(buf + run, n - run) || !out.flush()) return -1;
  return static_cast<long>(n);
}

int Writer::finish() {
  Units out;
  std::size_t n = held_len_;
  held_len_ = 0;
  return out.ansi(held_, n) && out.flush() ? 0 : -1;
}

namespace {
bool is_high(char16_t c) { return c >= 0xD800 && c < 0xDC00; }
bool is_low(char16_t c) { return c >= 0xDC00 && c < 0xE000; }
}  // namespace

long Reader::read(unsigned char* buf, std::size_t n) {
  while (begin_ == end_) {
    if (ended_) return 0;
    char16_t units[kUnits];
    long got = raw_console_read(units, kUnits);
    if (got < 0) return -1;
    unsigned char* p = bytes_;
    if (got == 0) ended_ = true;  // the console has no more to give
    for (long j = 0; j < got; ++j) {
      const char16_t c = units[j];
      if (high_ != 0) {
        char16_t high = high_;
        high_ = 0;
        if (is_low(c)) {
          p = put_utf8(0x10000 + (static_cast<char32_t>(high - 0xD800) << 10 | (c - 0xDC00)), p);
          continue;
        }
        p = put_utf8(0xFFFD, p);
      }
      if (c == 0x1A && line_start_) {
        ended_ = true;
        break;
      }
      line_start_ = c == u'\n';
      if (is_high(c))
        high_ = c;
      else
        p = put_utf8(is_low(c) ? 0xFFFD : c, p);
    }
    if (ended_ && high_ != 0) {
      p = put_utf8(0xFFFD, p);
      high_ = 0;
    }
    begin_ = 0;
    end_ = static_cast<std::size_t>(p - bytes_);
  }
  std::size_t k = n < end_ - begin_ ? n : end_ - begin_;
  std::memcpy(buf, bytes_ + begin_, k);
  begin_ += k;
  return static_cast<long>(k);
}

}  // namespace tsv2csv::console
