#include "console_text.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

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

  bool ansi(const unsigned char* p, std::size_t n) {
    while (n > 0) {
      if (len_ == kUnits && !flush()) return false;
      std::size_t k = n < kUnits - len_ ? n : kUnits - len_;
      std::size_t got = raw_ansi_to_utf16(p, k, u_ + len_);
      if (got == 0) {  // no code page to read them: ASCII stays readable
        for (std::size_t j = 0; j < k; ++j) u_[len_ + j] = p[j] < 0x80 ? p[j] : u'\uFFFD';
        got = k;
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
  if (held_len_ > 0) {
    // The held start of a sequence, with as much of this write as it needs.
    unsigned char seq[4];
    std::memcpy(seq, held_, held_len_);
    std::size_t m = held_len_;
    for (; m < 4 && m - held_len_ < n; ++m) seq[m] = buf[m - held_len_];
    int len = sequence(seq, m);
    if (len == 0) {  // still not complete: all of this write belongs to it
      std::memcpy(held_ + held_len_, buf, n);
      held_len_ += n;
      return static_cast<long>(n);
    }
    if (len > 0) {
      if (!out.put(decode(seq, len))) return -1;
      i = static_cast<std::size_t>(len) - held_len_;
    } else if (!out.ansi(held_, held_len_)) {
      // (A lead byte and continuation bytes, none of which starts a sequence.)
      return -1;
    }
    held_len_ = 0;
  }
  // ASCII and bytes that are not UTF-8 go to the code page together, so that
  // the two bytes of a double-byte ANSI character stay together.
  std::size_t run = i;
  while (i < n) {
    int len = buf[i] < 0x80 ? -1 : sequence(buf + i, n - i);
    if (len < 0) {
      ++i;
      continue;
    }
    if (!out.ansi(buf + run, i - run)) return -1;
    if (len == 0) {
      held_len_ = n - i;
      std::memcpy(held_, buf + i, held_len_);
      run = i = n;
      break;
    }
    if (!out.put(decode(buf + i, len))) return -1;
    i += static_cast<std::size_t>(len);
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

unsigned char* utf8(char32_t c, unsigned char* p) {
  if (c < 0x80) {
    *p++ = static_cast<unsigned char>(c);
  } else if (c < 0x800) {
    *p++ = static_cast<unsigned char>(0xC0 | c >> 6);
    *p++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *p++ = static_cast<unsigned char>(0xE0 | c >> 12);
    *p++ = static_cast<unsigned char>(0x80 | (c >> 6 & 0x3F));
    *p++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
  } else {
    *p++ = static_cast<unsigned char>(0xF0 | c >> 18);
    *p++ = static_cast<unsigned char>(0x80 | (c >> 12 & 0x3F));
    *p++ = static_cast<unsigned char>(0x80 | (c >> 6 & 0x3F));
    *p++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
  }
  return p;
}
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
          p = utf8(0x10000 + (static_cast<char32_t>(high - 0xD800) << 10 | (c - 0xDC00)), p);
          continue;
        }
        p = utf8(0xFFFD, p);
      }
      if (c == 0x1A && line_start_) {
        ended_ = true;
        break;
      }
      line_start_ = c == u'\n';
      if (is_high(c))
        high_ = c;
      else
        p = utf8(is_low(c) ? 0xFFFD : c, p);
    }
    if (ended_ && high_ != 0) {
      p = utf8(0xFFFD, p);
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
