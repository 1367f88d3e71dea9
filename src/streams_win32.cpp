// Windows: the C runtime's descriptors in binary mode, so that no byte is
// translated behind the converter's back; the converter applies the text
// conventions itself.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <climits>

#include "streams.h"

namespace tsv2csv::io {

namespace {
HANDLE handle(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }
// _read and _write take an unsigned int count.
unsigned clamp(std::size_t n) { return n > INT_MAX ? INT_MAX : static_cast<unsigned>(n); }
}  // namespace

void setup_streams() {
  _setmode(0, _O_BINARY);
  _setmode(1, _O_BINARY);
}

TextConventions platform_text() { return {true, true}; }

// A pipe whose writer has gone reads as the end of input.
long raw_read(unsigned char* buf, std::size_t n) { return _read(0, buf, clamp(n)); }

long raw_write(const unsigned char* buf, std::size_t n) { return _write(1, buf, clamp(n)); }

bool output_is_file() { return GetFileType(handle(1)) == FILE_TYPE_DISK; }

bool input_waiting() {
  HANDLE in = handle(0);
  switch (GetFileType(in)) {
    case FILE_TYPE_DISK:
      return true;
    case FILE_TYPE_PIPE: {
      DWORD avail = 0;
      return PeekNamedPipe(in, nullptr, 0, nullptr, &avail, nullptr) && avail > 0;
    }
    default:  // a console: wait for nothing, show each line as it comes
      return false;
  }
}

// No SIGPIPE here: a write to a pipe whose reader has gone fails, and the
// C runtime reports it as EINVAL (ERROR_NO_DATA) or EPIPE.
bool is_broken_pipe(int err) { return err == EPIPE || err == EINVAL; }

}  // namespace tsv2csv::io
