#include <windows.h>

#include <shellapi.h>

#include <cstddef>

#include "usage.h"

namespace tsv2csv::usage {

const char* const help_switch = "/?";
const char manual[] = "README.txt, in the folder of tsv2csv.exe";

char** utf8_arguments(int& argc, char** argv) {
  int n = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &n);
  if (wide == nullptr) return argv;
  // Kept for the whole run, as argv is.
  char** utf8 = new char*[static_cast<std::size_t>(n) + 1];
  for (int i = 0; i < n; ++i) {
    // A lone surrogate becomes U+FFFD.
    const int len = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
    const std::size_t size = len > 0 ? static_cast<std::size_t>(len) : 1;
    utf8[i] = new char[size];
    utf8[i][0] = '\0';
    if (len > 0) WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, utf8[i], len, nullptr, nullptr);
  }
  utf8[n] = nullptr;
  LocalFree(wide);
  argc = n;
  return utf8;
}

void write_error(const char* text) {
  static char bytes[16384];
  std::size_t n = 0;
  for (const char* c = text; *c != '\0' && n + 2 <= sizeof bytes; ++c) {
    if (*c == '\n') bytes[n++] = '\r';
    bytes[n++] = *c;
  }
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode, put;
  if (GetConsoleMode(err, &mode)) {
    static wchar_t units[sizeof bytes];  // never more units than bytes
    const int len = MultiByteToWideChar(CP_UTF8, 0, bytes, static_cast<int>(n), units, static_cast<int>(sizeof bytes));
    if (len > 0) WriteConsoleW(err, units, static_cast<DWORD>(len), &put, nullptr);
    return;
  }
  // A file or a pipe gets the UTF-8 bytes, as the conversion's output does.
  WriteFile(err, bytes, static_cast<DWORD>(n), &put, nullptr);
}

}  // namespace tsv2csv::usage
