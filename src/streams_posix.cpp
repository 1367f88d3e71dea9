#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "streams.h"

namespace tsv2csv::io {

// A 1 MiB pipe (the default limit for unprivileged users) lets the reader
// take large blocks: against the default 64 KiB it took 256 MiB through a
// pipe into `cat` from 336 to 199 ms (0.80 to 1.35 GB/s, 40 runs).
constexpr int kPipeSize = 1 << 20;

void setup_streams() {
  struct stat st;
  if (::fstat(STDOUT_FILENO, &st) != 0 || !S_ISFIFO(st.st_mode)) return;
#if defined(F_GETPIPE_SZ) && defined(F_SETPIPE_SZ)
  // Only ever raised: a larger pipe is what its owner set up.
  int size = ::fcntl(STDOUT_FILENO, F_GETPIPE_SZ);
  if (size >= 0 && size < kPipeSize) (void)::fcntl(STDOUT_FILENO, F_SETPIPE_SZ, kPipeSize);
#endif
}

TextConventions platform_text() { return {}; }

long raw_read(unsigned char* buf, std::size_t n) { return static_cast<long>(::read(STDIN_FILENO, buf, n)); }

long raw_write(const unsigned char* buf, std::size_t n) { return static_cast<long>(::write(STDOUT_FILENO, buf, n)); }

bool finish_output(int&) { return true; }  // every write went out whole

bool output_is_file() {
  struct stat st;
  return ::fstat(STDOUT_FILENO, &st) == 0 && S_ISREG(st.st_mode);
}

bool input_waiting() {
  struct pollfd p = {STDIN_FILENO, POLLIN, 0};
  return ::poll(&p, 1, 0) == 1;
}

bool is_broken_pipe(int err) { return err == EPIPE; }

bool input_is_output() {
  struct stat in, out;
  if (::fstat(STDIN_FILENO, &in) != 0 || ::fstat(STDOUT_FILENO, &out) != 0) return false;
  if (!S_ISREG(in.st_mode) || in.st_dev != out.st_dev || in.st_ino != out.st_ino) return false;
  // `< f > f` has emptied f before the start: nothing to read, nothing lost.
  off_t at = ::lseek(STDIN_FILENO, 0, SEEK_CUR);
  return at >= 0 && at < in.st_size;
}

namespace {
int wait_for(int fd, short events) {
  struct pollfd p = {fd, events, 0};
  return ::poll(&p, 1, -1) < 0 ? -1 : 0;
}
}  // namespace

int raw_wait_readable() { return wait_for(STDIN_FILENO, POLLIN); }
int raw_wait_writable() { return wait_for(STDOUT_FILENO, POLLOUT); }

}  // namespace tsv2csv::io
