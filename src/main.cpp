// tsv2csv: tab-separated text on standard input to quoted comma-separated text
// on standard output.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "convert.h"
#include "streams.h"
#include "usage.h"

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

// The input is always standard input, so an argument can only ask for help
// or the version.  Anything else, above all a file name, is refused before a
// byte is read: converting standard input instead would pass off the wrong
// result (an empty one, in a script) as success.
enum class Request { convert, help, version, refused };

Request request_of(const char* arg) {
  auto is = [arg](const char* s) { return s != nullptr && std::strcmp(arg, s) == 0; };
  if (is("-") || is("--")) return Request::convert;
  if (is("--help") || is("-h") || is(usage::help_switch)) return Request::help;
  if (is("--version")) return Request::version;
  return Request::refused;
}

const char kUsageLine[] = "usage: tsv2csv < input.tsv > output.csv\n";

// Help and version go to standard output through stdio, in the platform's
// text mode; a failed write is still a failure.
int flushed() {
  if (std::ferror(stdout) || std::fflush(stdout) != 0) return fail("write error", errno);
  return 0;
}

int help() {
  const char* other = usage::help_switch;
  std::printf("tsv2csv: tab-separated text on standard input to comma-separated text\n"
              "on standard output, every field between double quotes.\n"
              "\n"
              "%s"
              "       tsv2csv --help     this text (also -h%s%s)\n"
              "       tsv2csv --version  the version\n"
              "\n"
              "Only standard input is read: tsv2csv data.tsv is refused; use\n"
              "tsv2csv < data.tsv.\n"
              "Encodings: UTF-8 (with or without the signature EF BB BF) and any\n"
              "other bytes are converted as they are; UTF-16LE or UTF-16BE that\n"
              "starts with its byte order mark is written as UTF-8 with EF BB BF.\n"
              "Exit status: 0 converted; 1 a read or write error, or UTF-16 input\n"
              "that ends in half a code unit or holds an unpaired surrogate;\n"
              "2 a usage error.\n"
              "Manual: %s\n",
              kUsageLine, other ? ", " : "", other ? other : "", usage::manual);
  return flushed();
}

int version() {
  std::fputs("tsv2csv " TSV2CSV_VERSION "\n", stdout);
  return flushed();
}

// The status of a usage error, apart from the 1 of a failed run.
int refuse(const char* arg) {
  if (arg[0] == '-' && arg[1] != '\0')
    std::fprintf(stderr, "tsv2csv: unknown option '%s': the options are --help and --version\n", arg);
  else
    std::fprintf(stderr, "tsv2csv: unexpected argument '%s': the input is read from standard input\n", arg);
  std::fputs(kUsageLine, stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    Request request = request_of(argv[1]);
    if (request == Request::refused) return refuse(argv[1]);
    if (argc > 2) return refuse(argv[2]);
    if (request == Request::help) return help();
    if (request == Request::version) return version();
  }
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
      if (!io::finish_output(werr)) return write_failed(werr);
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
    if (done && !io::finish_output(werr)) return write_failed(werr);
    pending -= len;
    if (pending > 0) std::memmove(out_buf, out_buf + len, pending);
    if (done) {
      // UTF-16 faults were written as U+FFFD; they are reported after all
      // the output, each once.
      if (conv.had_unpaired_surrogate()) std::fputs("tsv2csv: input holds an unpaired UTF-16 surrogate\n", stderr);
      if (conv.ended_with_half_unit()) std::fputs("tsv2csv: input ends with half a UTF-16 code unit\n", stderr);
      return conv.had_unpaired_surrogate() || conv.ended_with_half_unit() ? 1 : 0;
    }
  }
}
