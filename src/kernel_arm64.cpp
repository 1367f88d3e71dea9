#include "kernel.h"
#include "utf16.h"

namespace tsv2csv {

template <bool kCrlf, bool kCtrlZ>
std::size_t convert_neon(const unsigned char* in, std::size_t n, unsigned char*& out);
template <bool kBigEndian, bool kCtrlZ>
std::size_t utf16_neon(const unsigned char* in, std::size_t n, unsigned char*& out);

// Advanced SIMD is part of every 64-bit Arm CPU.
bool path_supported(Path path) { return path == Path::neon || path == Path::reference; }

Path best_path() { return Path::neon; }

Kernel kernel_for(Path path, TextConventions text) {
  // Indexed by the conventions: CR LF line ends times 2, plus the end mark.
  static constexpr Kernel kNeon[] = {convert_neon<false, false>, convert_neon<false, true>, convert_neon<true, false>,
                                     convert_neon<true, true>};
  if (path != Path::neon) return nullptr;
  return kNeon[(text.crlf_line_ends ? 2u : 0u) + (text.ctrl_z_ends_input ? 1u : 0u)];
}

Utf16Kernel utf16_kernel_for(Path path, bool big_endian, bool ctrl_z_ends_input) {
  // Indexed as the kernels above: big-endian times 2, plus the end mark.
  static constexpr Utf16Kernel kNeon[] = {utf16_neon<false, false>, utf16_neon<false, true>, utf16_neon<true, false>,
                                          utf16_neon<true, true>};
  if (path != Path::neon) return nullptr;
  return kNeon[(big_endian ? 2u : 0u) + (ctrl_z_ends_input ? 1u : 0u)];
}

}  // namespace tsv2csv
