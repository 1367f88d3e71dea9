/*
 * Moves raw bytes between the standard descriptors and the caller's buffers, retrying calls that a
 * signal interrupted and handing any other failure back as an errno value.
 */
#include <unistd.h>

#include <cerrno>

#include "io.h"

namespace tsv2csv::io {

// POSIX descriptors have no text mode to switch off.
void setup_streams() {}

TextConventions platform_text() { return {}; }

// May return fewer than n bytes; 0 means end of input, and err is set only with -1.
long read_input(unsigned char* buf, std::size_t n, int& err) {
  for (;;) {
    ssize_t r = ::read(STDIN_FILENO, buf, n);
    if (r >= 0) return static_cast<long>(r);
    if (errno != EINTR) {
      err = errno;
      return -1;
    }
  }
}

bool write_output(const unsigned char* buf, std::size_t n, int& err) {
  while (n > 0) {
    ssize_t w = ::write(STDOUT_FILENO, buf, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      err = errno;
      return false;
    }
    if (w == 0) {  // no progress and no reason: never loop on it
      err = EIO;
      return false;
    }
    // A pipe may take only part: 60 of 100 bytes written leaves 40 for the next turn.
    buf += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

bool is_broken_pipe(int err) { return err == EPIPE; }

}  // namespace tsv2csv::io
