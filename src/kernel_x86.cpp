#include "kernel.h"

namespace tsv2csv {

std::size_t convert_sse2(const unsigned char* in, std::size_t n, unsigned char*& out);
std::size_t convert_avx2(const unsigned char* in, std::size_t n, unsigned char*& out);

bool path_supported(Path path) {
  switch (path) {
    case Path::avx2:
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
             __builtin_cpu_supports("popcnt");
    case Path::sse2:
    case Path::reference:
      return true;
    case Path::neon:
      break;
  }
  return false;
}

// Reads the CPU features found at start-up; a converter calls it once.
Path best_path() { return path_supported(Path::avx2) ? Path::avx2 : Path::sse2; }

Kernel kernel_for(Path path, TextConventions text) {
  if (text.ctrl_z_ends_input || text.crlf_line_ends) return nullptr;
  switch (path) {
    case Path::avx2:
      return convert_avx2;
    case Path::sse2:
      return convert_sse2;
    case Path::reference:
    case Path::neon:
      break;
  }
  return nullptr;
}

}  // namespace tsv2csv
