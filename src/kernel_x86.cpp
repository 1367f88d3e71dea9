/*
 * Matches the vector kernels to the CPU at run time. best_path probes from the widest instruction
 * set down through path_supported and settles on reference when none is there; kernel_for turns a
 * path and the text conventions into a function pointer. It does not test the CPU itself, so a
 * path must pass path_supported before its kernel is run.
 */
#include "kernel.h"

namespace tsv2csv {

template <bool kCrlf, bool kCtrlZ>
std::size_t convert_sse2(const unsigned char* in, std::size_t n, unsigned char*& out);
template <bool kCrlf, bool kCtrlZ>
std::size_t convert_ssse3(const unsigned char* in, std::size_t n, unsigned char*& out);
template <bool kCrlf, bool kCtrlZ>
std::size_t convert_avx2(const unsigned char* in, std::size_t n, unsigned char*& out);

bool path_supported(Path path) {
  switch (path) {
    // All four must be there: the UTF-16 kernel of this path is built for avx2 and bmi, so a
    // looser test could end in an illegal instruction.
    case Path::avx2:
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
             __builtin_cpu_supports("popcnt");
    case Path::ssse3:
      return __builtin_cpu_supports("ssse3");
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
  if (path_supported(Path::ssse3)) return Path::ssse3;
  return path_supported(Path::sse2) ? Path::sse2 : Path::reference;
}

Kernel kernel_for(Path path, TextConventions text) {
  // Indexed by the conventions: CR LF line ends times 2, plus the end mark.
  static constexpr Kernel kAvx2[] = {convert_avx2<false, false>, convert_avx2<false, true>, convert_avx2<true, false>,
                                     convert_avx2<true, true>};
  static constexpr Kernel kSsse3[] = {convert_ssse3<false, false>, convert_ssse3<false, true>,
                                      convert_ssse3<true, false>, convert_ssse3<true, true>};
  static constexpr Kernel kSse2[] = {convert_sse2<false, false>, convert_sse2<false, true>, convert_sse2<true, false>,
                                     convert_sse2<true, true>};
  // CR LF line ends without the end mark give 2 + 0 = 2, the <true, false> entry; the order of
  // each table must follow this sum.
  unsigned index = (text.crlf_line_ends ? 2u : 0u) + (text.ctrl_z_ends_input ? 1u : 0u);
  switch (path) {
    case Path::avx2:
      return kAvx2[index];
    case Path::ssse3:
      return kSsse3[index];
    case Path::sse2:
      return kSse2[index];
    case Path::reference:
    case Path::neon:
      break;
  }
  // Null for reference and neon, so a caller has to check before calling.
  return nullptr;
}

}  // namespace tsv2csv
