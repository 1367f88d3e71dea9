// The conversion under the Windows text conventions (CR LF line ends, 0x1A
// ends the input) as a filter, so that bench/qemu/count.py can count the
// aarch64 kernel under both conventions: the program keeps those of its own
// platform.  It reads as the program does, 256 KiB at a time, and takes the
// program's --quoted or --escaped.
#include <unistd.h>

#include <cstring>
#include <vector>

#include "convert.h"

int main(int argc, char** argv) {
  constexpr std::size_t kReadSize = 256 * 1024;
  tsv2csv::Reading reading = tsv2csv::Reading::plain;
  if (argc > 1 && std::strcmp(argv[1], "--quoted") == 0) reading = tsv2csv::Reading::quoted;
  if (argc > 1 && std::strcmp(argv[1], "--escaped") == 0) reading = tsv2csv::Reading::escaped;
  std::vector<unsigned char> in(kReadSize), out(tsv2csv::Converter::max_output(kReadSize));
  tsv2csv::Converter conv({true, true}, tsv2csv::best_path(), reading);
  for (;;) {
    ssize_t n = ::read(STDIN_FILENO, in.data(), kReadSize);
    if (n < 0) return 1;
    std::size_t len = conv.feed(in.data(), static_cast<std::size_t>(n), out.data());
    bool done = n == 0 || conv.ended();
    if (done) len += conv.finish(out.data() + len);
    for (std::size_t at = 0; at < len;) {
      ssize_t written = ::write(STDOUT_FILENO, out.data() + at, len - at);
      if (written <= 0) return 1;
      at += static_cast<std::size_t>(written);
    }
    if (done) return 0;
  }
}
