// Standard input and output as raw byte streams: read some, write all, and say
// which kind of failure happened; and the sizes the program reads and writes
// in.  Nothing here knows about quoting.
#pragma once

#include <cstddef>

#include "text_conventions.h"

namespace tsv2csv::io {

// Reads of 256 KiB.  On the development machine 64, 128, 256 and 512 KiB
// ran within the noise of each other (about 120 ms per 256 MiB to /dev/null,
// 230 ms through a pipe, +-10 %); 256 KiB makes the fewest system calls while
// input and output buffers stay within about a megabyte.
constexpr std::size_t kReadSize = 256 * 1024;

// The system copies reads into and writes out of the program's buffers,
// fastest when they are aligned: 256 MiB of plain text from the page cache
// into /dev/null took 189 ms with both buffers 16 bytes off a 64-byte
// boundary against 42 ms aligned, and into a file 281 against 130 ms (medians
// of 60 and 30 runs side by side).  Page alignment measured the same as 64
// bytes (42.4 and 42.6 ms, 128.8 and 130.5 ms).
constexpr std::size_t kBufferAlign = 64;

// Standard output as the program writes it: each conversion is put straight
// into the buffer, after what the last write held back.  To a regular file,
// while the input comes in full reads and more is waiting, only whole
// multiples of kWriteBlock go out and the rest is held; otherwise everything
// goes out at once, so that every line converted is out before the program
// waits for more input.
class Output {
 public:
  // Page-aligned writes took the system time of 256 MiB into the page cache
  // from 202 to 178 ms (40 runs each).  Pipes and devices gain nothing from
  // it, so there everything is written at once.
  static constexpr std::size_t kWriteBlock = 64 * 1024;

  // The buffer for conversions of up to `room` bytes: what a write held back
  // (less than kWriteBlock), then the conversion.
  static constexpr std::size_t buffer_size(std::size_t room) { return kWriteBlock + room; }

  // buf: buffer_size() bytes, aligned to kBufferAlign, which stay the
  // caller's.  Asks once whether standard output is a regular file.
  explicit Output(unsigned char* buf);

  // Where the next conversion goes.
  unsigned char* next() const { return buf_ + held_; }

  // Writes the n bytes put at next(), after what was held back; full_read:
  // they are the conversion of a read that filled its buffer.  Returns false
  // with err set.
  bool write(std::size_t n, bool full_read, int& err);

  // The end of the output: writes the n bytes put at next(), after what was
  // held back, then what the platform's output still holds.  Returns false
  // with err set.
  bool finish(std::size_t n, int& err);

 private:
  unsigned char* buf_;
  std::size_t held_ = 0;
  bool whole_blocks_;
};

// Puts the standard streams into the state the filter needs (done once).
// Tuning that the system refuses is skipped silently.
void setup_streams();

// The line-end conventions of this platform's text files.
TextConventions platform_text();

// Reads up to n bytes from standard input into buf.  Returns the count, 0 at
// the end of input, or -1 with err set.  Interrupted reads are retried.
long read_input(unsigned char* buf, std::size_t n, int& err);

// Writes all n bytes of buf to standard output.  Returns false with err set.
bool write_output(const unsigned char* buf, std::size_t n, int& err);

// Writes out what the platform's output still holds at the end (on Windows,
// a console's unfinished UTF-8 sequence).  Returns false with err set.
bool finish_output(int& err);

// True when standard output is a regular file.
bool output_is_file();

// True when more input can be read at once, without waiting for it.
bool input_waiting();

// True when a write failed because the reader of the output has gone.
bool is_broken_pipe(int err);

// True when standard input is a regular file with input still unread and
// standard output is that same file: the filter would read its own output.
bool input_is_output();

// The platform's one read from standard input and one write to standard
// output, as read(2) and write(2): a count, or -1 with errno set.  The loops
// above are built on them, the same on every platform.
long raw_read(unsigned char* buf, std::size_t n);
long raw_write(const unsigned char* buf, std::size_t n);

// Block until standard input can be read or standard output written, after
// a raw call on a non-blocking descriptor said EAGAIN: 0, or -1 with errno
// set.  Ready includes a hang-up or an error, which the next call reports.
int raw_wait_readable();
int raw_wait_writable();

}  // namespace tsv2csv::io
