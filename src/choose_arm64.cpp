// 64-bit Arm: the NEON path and its kernels.
#include "kernel.h"

namespace tsv2csv {

extern const KernelTable kNeonKernels;
extern const QuotedKernelTable kQuotedNeonKernels;
extern const Utf16KernelTable kUtf16NeonKernels;

// Advanced SIMD is part of every 64-bit Arm CPU.
bool path_supported(Path path) { return path == Path::neon || path == Path::reference; }

Path best_path() { return Path::neon; }

const PathKernels* path_kernels(Path path) {
  static constexpr PathKernels kNeon{&kNeonKernels, &kQuotedNeonKernels, &kUtf16NeonKernels};
  return path == Path::neon ? &kNeon : nullptr;
}

}  // namespace tsv2csv
