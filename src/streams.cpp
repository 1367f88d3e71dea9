// The retry loops over the platform's raw calls: interrupted calls, short
// writes and descriptors left non-blocking by whoever handed them over are
// handled here, in one place.
#include "streams.h"

#include <cerrno>
#include <cstring>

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

Output::Output(unsigned char* buf) : buf_(buf), whole_blocks_(output_is_file()) {}

bool Output::write(std::size_t n, bool full_read, int& err) {
  const std::size_t pending = held_ + n;
  std::size_t len = pending;
  // A tail is held back only when the next read will not wait.
  if (whole_blocks_ && full_read && input_waiting()) len -= len % kWriteBlock;
  if (len > 0 && !write_output(buf_, len, err)) return false;
  held_ = pending - len;
  if (held_ > 0 && len > 0) std::memmove(buf_, buf_ + len, held_);
  return true;
}

bool Output::finish(std::size_t n, int& err) {
  const std::size_t len = held_ + n;
  held_ = 0;
  if (len > 0 && !write_output(buf_, len, err)) return false;
  return finish_output(err);
}

}  // namespace tsv2csv::io
