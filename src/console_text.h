// The Windows console as text: the converted bytes shown as characters, and
// typed characters read as UTF-8.  A console takes and gives UTF-16 text, not
// bytes; handed bytes, it reads them in its own code page, which is neither
// UTF-8 nor the ANSI code page that spreadsheets export in.
//
// The logic here calls the console through the three raw functions declared
// at the end, defined by the Windows streams (and by the tests), so it builds
// and runs on any platform.
#pragma once

#include <cstddef>

namespace tsv2csv::console {

// At most this many UTF-16 units go to the console in one write, and come
// from it in one read: older consoles fail larger writes for lack of memory.
constexpr std::size_t kUnits = 8192;

// Bytes to characters on the console.  Every complete UTF-8 sequence is shown
// as its character; every byte that is not part of UTF-8 is shown as the ANSI
// code page reads it, the two bytes of a double-byte character (Shift-JIS,
// GBK, UHC, Big5) together.  A sequence or a double-byte character cut by the
// end of a write is held until the next write completes it.
class Writer {
 public:
  // As write(2): takes all n bytes (showing them, or holding the last few)
  // and returns n, or -1 with errno set by the console write that failed.
  long write(const unsigned char* buf, std::size_t n);
  // Shows the held bytes, which nothing can complete any more, as ANSI text:
  // 0, or -1 with errno set.
  int finish();

 private:
  // The start of a UTF-8 sequence, or a lead byte, that the next write may
  // complete.
  unsigned char held_[3] = {};
  std::size_t held_len_ = 0;
};

// Characters typed at the console as UTF-8.  A surrogate pair cut by the end
// of one console read is joined with the next; a lone surrogate becomes
// U+FFFD.  Ctrl-Z as the first character of a line ends the input, as the
// platform's console convention has it (elsewhere it is an ordinary 0x1A).
class Reader {
 public:
  // As read(2): up to n bytes, 0 at the end of input, or -1 with errno set by
  // the console read that failed.
  long read(unsigned char* buf, std::size_t n);

 private:
  // UTF-8 of one console read, not yet handed on: every unit gives at most
  // 3 bytes, and a held high surrogate with its low one 4.
  unsigned char bytes_[3 * kUnits + 4];
  std::size_t begin_ = 0, end_ = 0;
  char16_t high_ = 0;  // a high surrogate waiting for its low half
  bool line_start_ = true;
  bool ended_ = false;
};

// The console calls, as read(2) and write(2): a count of UTF-16 units, or -1
// with errno set.  A write may take fewer units than given.
long raw_console_read(char16_t* buf, std::size_t n);
long raw_console_write(const char16_t* text, std::size_t n);
// The characters of n bytes (n >= 1) in the ANSI code page, at most room
// units into out; 0 if the code page does not convert them.
std::size_t raw_ansi_to_utf16(const unsigned char* bytes, std::size_t n, char16_t* out, std::size_t room);
// Whether b starts a double-byte character in the ANSI code page.
bool raw_ansi_lead_byte(unsigned char b);

}  // namespace tsv2csv::console
