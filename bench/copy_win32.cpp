// The plain copy that tsv2csv.exe is measured against: the same C runtime
// calls in binary mode, reads of the same size, and nothing else.
#include <fcntl.h>
#include <io.h>

namespace {
char buf[256 * 1024];  // tsv2csv's read size
}

int main() {
  _setmode(0, _O_BINARY);
  _setmode(1, _O_BINARY);
  for (;;) {
    int n = _read(0, buf, sizeof buf);
    if (n <= 0) return n < 0;
    for (int done = 0; done < n;) {
      int w = _write(1, buf + done, static_cast<unsigned>(n - done));
      if (w <= 0) return 1;
      done += w;
    }
  }
}
