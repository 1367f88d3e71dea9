// AVX2: the x86 UTF-16 kernel (utf16_x86.h) on 256-bit vectors, 16 units a
// vector.
#include <cstddef>
#include <cstdint>

#include "kernel.h"
#include "simd_x86.h"
#include "utf16_tables.h"

#define TSV2CSV_SIMD_TARGET TSV2CSV_AVX2

namespace tsv2csv {
namespace utf16_avx2 {
using namespace simd_avx2;
#include "utf16_x86.h"
}  // namespace utf16_avx2

extern const Utf16KernelTable kUtf16Avx2Kernels = TSV2CSV_UTF16_KERNEL_TABLE(utf16_avx2::utf16_kernel);

}  // namespace tsv2csv
