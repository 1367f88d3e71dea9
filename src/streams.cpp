// The retry loops over the platform's raw calls: interrupted calls, short
// writes and descriptors left non-blocking by whoever handed them over are
// handled here, in one place.
#include "streams.h"

#include <cerrno>

namespace tsv2csv::io {

namespace {
// A non-blocking descriptor is shared with other processes, so its flags are
// not ours to change: wait until it is ready instead.
bool would_block(int e) { return e == EAGAIN || e == EWOULDBLOCK; }
}  // namespace

long read_input(unsigned char* buf, std::size_t n, int& err) {
  for (;;) {
    long r = raw_read(buf, n);
    if (r >= 0) return r;
    if (errno == EINTR) continue;
    if (would_block(errno) && (raw_wait_readable() == 0 || errno == EINTR)) continue;
    err = errno;
    return -1;
  }
}

bool write_output(const unsigned char* buf, std::size_t n, int& err) {
  while (n > 0) {
    long w = raw_write(buf, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      if (would_block(errno) && (raw_wait_writable() == 0 || errno == EINTR)) continue;
      err = errno;
      return false;
    }
    if (w == 0) {  // no progress and no reason: never loop on it
      err = EIO;
      return false;
    }
    buf += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

}  // namespace tsv2csv::io
