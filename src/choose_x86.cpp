// x86, 64-bit and 32-bit: the paths this CPU runs, by its features, and the
// kernels of each path.
#include "kernel.h"
#include "targets_x86.h"

namespace tsv2csv {

extern const KernelTable kSse2Kernels, kSsse3Kernels, kAvx2Kernels;
template <bool kCrlf, bool kCtrlZ>
std::size_t quoted_sse2(const unsigned char* in, std::size_t n, unsigned char*& out, QuotedScan& scan);
template <bool kCrlf, bool kCtrlZ>
std::size_t quoted_avx2(const unsigned char* in, std::size_t n, unsigned char*& out, QuotedScan& scan);
std::uint64_t count_lines_sse2(const unsigned char* in, std::size_t n);
std::uint64_t count_lines_avx2(const unsigned char* in, std::size_t n);
template <bool kBigEndian, bool kCtrlZ>
std::size_t utf16_sse2(const unsigned char* in, std::size_t n, unsigned char*& out);
template <bool kBigEndian, bool kCtrlZ>
std::size_t utf16_ssse3(const unsigned char* in, std::size_t n, unsigned char*& out);
template <bool kBigEndian, bool kCtrlZ>
std::size_t utf16_avx2(const unsigned char* in, std::size_t n, unsigned char*& out);

bool path_supported(Path path) {
  switch (path) {
    case Path::avx2:
      return cpu_has_avx2();
    case Path::ssse3:
      return cpu_has_ssse3();
    case Path::sse2:
      return cpu_has_sse2();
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

namespace {

// The kernels of one kind on every path, each table indexed by kernel_index().
struct Kernels {
  Kernel avx2[4], ssse3[4], sse2[4];
};

Kernel pick(Path path, const Kernels& k, unsigned index) {
  switch (path) {
    case Path::avx2:
      return k.avx2[index];
    case Path::ssse3:
      return k.ssse3[index];
    case Path::sse2:
      return k.sse2[index];
    case Path::reference:
    case Path::neon:
      break;
  }
  return nullptr;
}

}  // namespace

Kernel kernel_for(Path path, TextConventions text, unsigned char stop) {
  const KernelTable* table = nullptr;
  switch (path) {
    case Path::avx2:
      table = &kAvx2Kernels;
      break;
    case Path::ssse3:
      table = &kSsse3Kernels;
      break;
    case Path::sse2:
      table = &kSse2Kernels;
      break;
    case Path::reference:
    case Path::neon:
      return nullptr;
  }
  return table->kernel[stop_index(stop)][kernel_index(text.crlf_line_ends, text.ctrl_z_ends_input)];
}

// The SSSE3 path takes the SSE2 quoted kernel: it has no use for a shuffle.
QuotedKernels quoted_kernels_for(Path path, TextConventions text) {
  static constexpr QuotedKernel kAvx2[] = {quoted_avx2<false, false>, quoted_avx2<false, true>,
                                           quoted_avx2<true, false>, quoted_avx2<true, true>};
  static constexpr QuotedKernel kSse2[] = {quoted_sse2<false, false>, quoted_sse2<false, true>,
                                           quoted_sse2<true, false>, quoted_sse2<true, true>};
  const unsigned index = kernel_index(text.crlf_line_ends, text.ctrl_z_ends_input);
  switch (path) {
    case Path::avx2:
      return {kAvx2[index], count_lines_avx2};
    case Path::ssse3:
    case Path::sse2:
      return {kSse2[index], count_lines_sse2};
    case Path::reference:
    case Path::neon:
      break;
  }
  return {};
}

Utf16Kernel utf16_kernel_for(Path path, bool big_endian, bool ctrl_z_ends_input) {
  static constexpr Kernels k = {
      {utf16_avx2<false, false>, utf16_avx2<false, true>, utf16_avx2<true, false>, utf16_avx2<true, true>},
      {utf16_ssse3<false, false>, utf16_ssse3<false, true>, utf16_ssse3<true, false>, utf16_ssse3<true, true>},
      {utf16_sse2<false, false>, utf16_sse2<false, true>, utf16_sse2<true, false>, utf16_sse2<true, true>}};
  return pick(path, k, kernel_index(big_endian, ctrl_z_ends_input));
}

}  // namespace tsv2csv
