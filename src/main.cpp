// tsv2csv: tab-separated text on standard input to quoted comma-separated text
// on standard output.
#include <cstdio>
#include <cstring>

#include "convert.h"
#include "io.h"

using namespace tsv2csv;

namespace {

// 64 KiB: one pipe buffer's worth, so a read from a full pipe empties it.
constexpr std::size_t kReadSize = 64 * 1024;

unsigned char in_buf[kReadSize];
unsigned char out_buf[Converter::max_output(kReadSize)];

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
  Converter conv(io::platform_text());
  for (;;) {
    int err = 0;
    long n = io::read_input(in_buf, kReadSize, err);
    if (n < 0) {
      // All that was converted is already written.  The record is left open
      // (and a held CR undecided): the output stays a prefix of the full
      // conversion rather than pretending the input ended there.
      return fail("read error", err);
    }
    std::size_t len = conv.feed(in_buf, static_cast<std::size_t>(n), out_buf);
    bool done = n == 0 || conv.ended();
    if (done) len += conv.finish(out_buf + len);
    // Written before the next read, so each line is out before we wait again.
    int werr = 0;
    if (len > 0 && !io::write_output(out_buf, len, werr)) return write_failed(werr);
    if (done) return 0;
  }
}
