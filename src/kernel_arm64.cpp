#include "kernel.h"

namespace tsv2csv {

template <bool kCrlf, bool kCtrlZ>
std::size_t convert_neon(const unsigned char* in, std::size_t n, unsigned char*& out);

// Advanced SIMD is part of every 64-bit Arm CPU.
bool path_supported(Path path) { return path == Path::neon || path == Path::reference; }

Path best_path() { return Path::neon; }

Kernel kernel_for(Path path, TextConventions text) {
  if (path != Path::neon) return nullptr;
  if (text.crlf_line_ends) return text.ctrl_z_ends_input ? convert_neon<true, true> : convert_neon<true, false>;
  return text.ctrl_z_ends_input ? convert_neon<false, true> : convert_neon<false, false>;
}

}  // namespace tsv2csv
