// Windows: the standard handles through ReadFile and WriteFile, so that no
// byte is translated behind the converter's back (the converter applies the
// text conventions itself) and every failure keeps the system's own reason.
// A console is the exception: it takes and gives characters, so there the
// bytes are shown as text and typed text is read as UTF-8 (console_text.h).
#include <windows.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "console_text.h"
#include "streams.h"

namespace tsv2csv::io {

namespace {
HANDLE in() { return GetStdHandle(STD_INPUT_HANDLE); }
HANDLE out() { return GetStdHandle(STD_OUTPUT_HANDLE); }
// ReadFile and WriteFile take a DWORD count; the loops above take the rest.
DWORD clamp(std::size_t n) { return n > INT_MAX ? INT_MAX : static_cast<DWORD>(n); }

// The system's reason as the errno value of the same meaning, so that the
// message reads as on Linux.  Never EAGAIN or EPIPE: see raw_wait_readable
// and raw_write.
int errno_of(DWORD e) {
  switch (e) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_FILE_TOO_LARGE:
      return EFBIG;
    case ERROR_ACCESS_DENIED:
    case ERROR_LOCK_VIOLATION:
    case ERROR_SHARING_VIOLATION:
    case ERROR_WRITE_PROTECT:
      return EACCES;
    case ERROR_INVALID_HANDLE:
      return EBADF;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_INVALID_PARAMETER:
      return EINVAL;
    default:  // a device or network failure, or a reason Linux has no word for
      return EIO;
  }
}
}  // namespace

namespace {
// Set once at the start: a handle answers GetConsoleMode only when it is a
// console (a file, a pipe or NUL does not).
bool console_in = false, console_out = false;
console::Reader reader;
console::Writer writer;
}  // namespace

void setup_streams() {
  DWORD mode;
  console_in = GetConsoleMode(in(), &mode);
  console_out = GetConsoleMode(out(), &mode);
}

TextConventions platform_text() { return {true, true}; }

long raw_read(unsigned char* buf, std::size_t n) {
  if (console_in) return reader.read(buf, n);
  DWORD got = 0;
  if (ReadFile(in(), buf, clamp(n), &got, nullptr)) return static_cast<long>(got);
  DWORD e = GetLastError();
  // A pipe whose writer has gone reads as the end of input.
  if (e == ERROR_BROKEN_PIPE || e == ERROR_HANDLE_EOF) return 0;
  errno = errno_of(e);
  return -1;
}

long raw_write(const unsigned char* buf, std::size_t n) {
  if (console_out) return writer.write(buf, n);
  DWORD put = 0;
  if (WriteFile(out(), buf, clamp(n), &put, nullptr)) return static_cast<long>(put);
  DWORD e = GetLastError();
  // No SIGPIPE here: a write to a pipe whose reader has gone fails with one
  // of these (the last one under wine).  Only then is it the normal end of a
  // pipeline.
  bool gone = e == ERROR_BROKEN_PIPE || e == ERROR_NO_DATA || e == ERROR_PIPE_NOT_CONNECTED;
  errno = gone && GetFileType(out()) == FILE_TYPE_PIPE ? EPIPE : errno_of(e);
  return -1;
}

bool finish_output(int& err) {
  if (!console_out || writer.finish() == 0) return true;
  err = errno;
  return false;
}

// The raw calls above never report EAGAIN, so there is never a wait: a
// handle has no non-blocking flag short of overlapped I/O, which needs a
// handle opened for it.  The old PIPE_NOWAIT mode of a pipe (kept by the
// system for LAN Manager programs) fails a read of an empty pipe with
// ERROR_NO_DATA and takes nothing from a write to a full one; both end the
// run as an I/O error.
int raw_wait_readable() { return 0; }
int raw_wait_writable() { return 0; }

bool output_is_file() { return GetFileType(out()) == FILE_TYPE_DISK; }

bool input_waiting() {
  HANDLE h = in();
  switch (GetFileType(h)) {
    case FILE_TYPE_DISK:
      return true;
    case FILE_TYPE_PIPE: {
      DWORD avail = 0;
      return PeekNamedPipe(h, nullptr, 0, nullptr, &avail, nullptr) && avail > 0;
    }
    default:  // a console: wait for nothing, show each line as it comes
      return false;
  }
}

bool is_broken_pipe(int err) { return err == EPIPE; }

namespace {
// Which file a handle is, as far as the system can tell.
struct FileId {
  unsigned long long volume = 0;
  unsigned char id[16] = {};
  LARGE_INTEGER changed = {};  // only where the volume is not known
  bool operator==(const FileId& o) const {
    return volume == o.volume && std::memcmp(id, o.id, sizeof id) == 0 && changed.QuadPart == o.changed.QuadPart;
  }
};

bool file_id(HANDLE h, FileId& f) {
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileInformationByHandle(h, &info)) {
    f.volume = info.dwVolumeSerialNumber;
    std::memcpy(f.id, &info.nFileIndexLow, sizeof info.nFileIndexLow);
    std::memcpy(f.id + 4, &info.nFileIndexHigh, sizeof info.nFileIndexHigh);
    return !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  }
  // Wine fails the call above on the handles it makes of its host's file
  // descriptors, but gives the file's identity this way, with volume 0 for
  // every file system: the time of the last change then tells apart two
  // files of equal number on different file systems.
  FILE_ID_INFO id;
  FILE_BASIC_INFO basic;
  if (!GetFileInformationByHandleEx(h, FileIdInfo, &id, sizeof id) ||
      !GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic))
    return false;
  f.volume = id.VolumeSerialNumber;
  std::memcpy(f.id, &id.FileId, sizeof f.id);
  if (f.volume == 0) f.changed = basic.ChangeTime;
  return !(basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}
}  // namespace

bool input_is_output() {
  HANDLE i = in(), o = out();
  if (GetFileType(i) != FILE_TYPE_DISK || GetFileType(o) != FILE_TYPE_DISK) return false;
  FileId a, b;
  if (!file_id(i, a) || !file_id(o, b) || !(a == b)) return false;
  // `< f > f` has emptied f before the start: nothing to read, nothing lost.
  LARGE_INTEGER zero = {}, at, size;
  return SetFilePointerEx(i, zero, &at, FILE_CURRENT) && GetFileSizeEx(i, &size) && at.QuadPart < size.QuadPart;
}

}  // namespace tsv2csv::io

namespace tsv2csv::console {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "the console's text is UTF-16");

long raw_console_read(char16_t* buf, std::size_t n) {
  DWORD got = 0;
  if (ReadConsoleW(io::in(), buf, io::clamp(n), &got, nullptr)) return static_cast<long>(got);
  DWORD e = GetLastError();
  // Ctrl-C during the read: the system's handler ends the process, so this
  // read is only tried again.
  errno = e == ERROR_OPERATION_ABORTED ? EINTR : io::errno_of(e);
  return -1;
}

long raw_console_write(const char16_t* text, std::size_t n) {
  DWORD put = 0;
  if (WriteConsoleW(io::out(), text, io::clamp(n), &put, nullptr)) return static_cast<long>(put);
  errno = io::errno_of(GetLastError());
  return -1;
}

std::size_t raw_ansi_to_utf16(const unsigned char* bytes, std::size_t n, char16_t* out, std::size_t room) {
  int got = MultiByteToWideChar(GetACP(), 0, reinterpret_cast<const char*>(bytes), static_cast<int>(io::clamp(n)),
                                reinterpret_cast<wchar_t*>(out), static_cast<int>(io::clamp(room)));
  return got > 0 ? static_cast<std::size_t>(got) : 0;
}

bool raw_ansi_lead_byte(unsigned char b) { return IsDBCSLeadByteEx(GetACP(), b); }

}  // namespace tsv2csv::console
