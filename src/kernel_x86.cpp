#include "kernel.h"
#include "utf16.h"

namespace tsv2csv {

template <bool kCrlf, bool kCtrlZ>
std::size_t convert_sse2(const unsigned char* in, std::size_t n, unsigned char*& out);
template <bool kCrlf, bool kCtrlZ>
std::size_t convert_avx2(const unsigned char* in, std::size_t n, unsigned char*& out);
template <bool kBigEndian, bool kCtrlZ>
std::size_t utf16_sse2(const unsigned char* in, std::size_t n, unsigned char*& out);
template <bool kBigEndian, bool kCtrlZ>
std::size_t utf16_avx2(const unsigned char* in, std::size_t n, unsigned char*& out);

bool path_supported(Path path) {
  switch (path) {
    case Path::avx2:
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
             __builtin_cpu_supports("popcnt");
    case Path::sse2:
      return __builtin_cpu_supports("sse2");  // not every 32-bit x86 CPU has it
    case Path::reference:
      return true;
    case Path::neon:
      break;
  }
  return false;
}

// Reads the CPU features found at start-up; a converter calls it once.
Path best_path() {
  if (path_supported(Path::avx2)) return Path::avx2;
  return path_supported(Path::sse2) ? Path::sse2 : Path::reference;
}

namespace {

// A path's instantiation from the tables below, indexed by kernel_index().
Kernel pick(Path path, const Kernel (&avx2)[4], const Kernel (&sse2)[4], unsigned index) {
  switch (path) {
    case Path::avx2:
      return avx2[index];
    case Path::sse2:
      return sse2[index];
    case Path::reference:
    case Path::neon:
      break;
  }
  return nullptr;
}

}  // namespace

Kernel kernel_for(Path path, TextConventions text) {
  static constexpr Kernel kAvx2[] = {convert_avx2<false, false>, convert_avx2<false, true>, convert_avx2<true, false>,
                                     convert_avx2<true, true>};
  static constexpr Kernel kSse2[] = {convert_sse2<false, false>, convert_sse2<false, true>, convert_sse2<true, false>,
                                     convert_sse2<true, true>};
  return pick(path, kAvx2, kSse2, kernel_index(text.crlf_line_ends, text.ctrl_z_ends_input));
}

Utf16Kernel utf16_kernel_for(Path path, bool big_endian, bool ctrl_z_ends_input) {
  static constexpr Utf16Kernel kAvx2[] = {utf16_avx2<false, false>, utf16_avx2<false, true>, utf16_avx2<true, false>,
                                          utf16_avx2<true, true>};
  static constexpr Utf16Kernel kSse2[] = {utf16_sse2<false, false>, utf16_sse2<false, true>, utf16_sse2<true, false>,
                                          utf16_sse2<true, true>};
  return pick(path, kAvx2, kSse2, kernel_index(big_endian, ctrl_z_ends_input));
}

}  // namespace tsv2csv
