// x86, 64-bit and 32-bit: the paths this CPU runs, by its features, and the
// kernels of each path.
#include "kernel.h"
#include "targets_x86.h"

namespace tsv2csv {

extern const KernelTable kSse2Kernels, kSsse3Kernels, kAvx2Kernels;
extern const QuotedKernelTable kQuotedSse2Kernels, kQuotedSsse3Kernels, kQuotedAvx2Kernels;
extern const Utf16KernelTable kUtf16Sse2Kernels, kUtf16Ssse3Kernels, kUtf16Avx2Kernels;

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

const PathKernels* path_kernels(Path path) {
  static constexpr PathKernels kAvx2{&kAvx2Kernels, &kQuotedAvx2Kernels, &kUtf16Avx2Kernels};
  static constexpr PathKernels kSsse3{&kSsse3Kernels, &kQuotedSsse3Kernels, &kUtf16Ssse3Kernels};
  static constexpr PathKernels kSse2{&kSse2Kernels, &kQuotedSse2Kernels, &kUtf16Sse2Kernels};
  switch (path) {
    case Path::avx2:
      return &kAvx2;
    case Path::ssse3:
      return &kSsse3;
    case Path::sse2:
      return &kSse2;
    case Path::reference:
    case Path::neon:
      break;
  }
  return nullptr;
}

}  // namespace tsv2csv
