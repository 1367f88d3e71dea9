// 64-bit Arm: the NEON path and its kernels.
#include "kernel.h"

namespace tsv2csv {

extern const KernelTable kNeonKernels;
template <bool kCrlf, bool kCtrlZ>
std::size_t quoted_neon(const unsigned char* in, std::size_t n, unsigned char*& out, QuotedScan& scan);
std::uint64_t count_lines_neon(const unsigned char* in, std::size_t n);
template <bool kBigEndian, bool kCtrlZ>
std::size_t utf16_neon(const unsigned char* in, std::size_t n, unsigned char*& out);

// Advanced SIMD is part of every 64-bit Arm CPU.
bool path_supported(Path path) { return path == Path::neon || path == Path::reference; }

Path best_path() { return Path::neon; }

Kernel kernel_for(Path path, TextConventions text, unsigned char stop) {
  if (path != Path::neon) return nullptr;
  return kNeonKernels.kernel[stop_index(stop)][kernel_index(text.crlf_line_ends, text.ctrl_z_ends_input)];
}

QuotedKernels quoted_kernels_for(Path path, TextConventions text) {
  static constexpr QuotedKernel kNeon[] = {quoted_neon<false, false>, quoted_neon<false, true>,
                                           quoted_neon<true, false>, quoted_neon<true, true>};
  if (path != Path::neon) return {};
  return {kNeon[kernel_index(text.crlf_line_ends, text.ctrl_z_ends_input)], count_lines_neon};
}

Utf16Kernel utf16_kernel_for(Path path, bool big_endian, bool ctrl_z_ends_input) {
  static constexpr Utf16Kernel kNeon[] = {utf16_neon<false, false>, utf16_neon<false, true>, utf16_neon<true, false>,
                                          utf16_neon<true, true>};
  if (path != Path::neon) return nullptr;
  return kNeon[kernel_index(big_endian, ctrl_z_ends_input)];
}

}  // namespace tsv2csv
