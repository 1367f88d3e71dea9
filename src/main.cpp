// tsv2csv: tab-separated text on standard input to quoted comma-separated text
// on standard output.
#include <cstdio>
#include <cstring>

#include "convert.h"
#include "streams.h"

using namespace tsv2csv;

namespace {

// Reads of 256 KiB.  On the development machine 64, 128, 256 and 512 KiB
// ran within the noise of each other (about 120 ms per 256 MiB to /dev/null,
// 230 ms through a pipe, +-10 %); 256 KiB makes the fewest system calls while
// input and output buffers stay within about a megabyte.
constexpr std::size_t kReadSize = 256 * 1024;
// To a regular file, while input comes in full reads, output goes out in
// whole multiples of 64 KiB: page-aligned writes took the system time of
// 256 MiB into the page cache from 202 to 178 ms (40 runs each).  Pipes and
// devices gain nothing from it, so there everything is written at once.
constexpr std::size_t kWriteBlock = 64 * 1024;

// The system copies reads into and writes out of these buffers, fastest when
// they are aligned: 256 MiB of plain text from the page cache into /dev/null
// took 189 ms with both buffers 16 bytes off a 64-byte boundary against 42 ms
// aligned, and into a file 281 against 130 ms (medians of 60 and 30 runs side
// by side).  Page alignment measured the same as 64 bytes (42.4 and 42.6 ms,
// 128.8 and 130.5 ms).
constexpr std::size_t kBufferAlign = 64;

alignas(kBufferAlign) unsigned char in_buf[kReadSize];
// Output held back from the last write (less than kWriteBlock), then the
// conversion of one read.
alignas(kBufferAlign) unsigned char out_buf[kWriteBlock + Converter::max_output(kReadSize)];

int fail(const char* what, int err) {
  std::fprintf(stderr, "tsv2csv: %s: %s\n", what, std::strerror(err));
  return 1;
}

// Every write is a write(2), so the last one is checked like the others and
// nothing is left in a buffer for the exit to lose.
int write_failed(int err) {
  // A reader that has gone is the normal end of a pipeline: no message.
  if (io::is_broken_pipe(err)) return 1;
  return fail("write error", err);
}

}  // namespace

int main() {
  io::setup_streams();
  // Appending to the file being read would read its own output back, and
  // grow it until the disk is full.
  if (io::input_is_output()) {
    std::fputs("tsv2csv: input file is output file\n", stderr);
    return 1;
  }
  Converter conv(io::platform_text());
  const bool whole_blocks = io::output_is_file();
  std::size_t pending = 0;
  for (;;) {
    int err = 0, werr = 0;
    long n = io::read_input(in_buf, kReadSize, err);
    if (n < 0) {
      // What was converted goes out first.  The record is left open (and a
      // held CR undecided): the output stays a prefix of the full conversion
      // rather than pretending the input ended there.
      if (pending > 0 && !io::write_output(out_buf, pending, werr)) return write_failed(werr);
      return fail("read error", err);
    }
    pending += conv.feed(in_buf, static_cast<std::size_t>(n), out_buf + pending);
    bool done = n == 0 || conv.ended();
    if (done) pending += conv.finish(out_buf + pending);
    // Hold back a tail only when the next read will not wait: every line
    // converted is out before the filter waits for more input.
    std::size_t len = pending;
    if (whole_blocks && !done && static_cast<std::size_t>(n) == kReadSize && io::input_waiting())
      len -= len % kWriteBlock;
    if (len > 0 && !io::write_output(out_buf, len, werr)) return write_failed(werr);
    pending -= len;
    if (pending > 0) std::memmove(out_buf, out_buf + len, pending);
    if (done) {
      if (!conv.ended_with_half_unit()) return 0;
      std::fputs("tsv2csv: input ends with half a UTF-16 code unit\n", stderr);
      return 1;
    }
  }
}
