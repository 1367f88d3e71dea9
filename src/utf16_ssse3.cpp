// SSSE3: the x86 UTF-16 kernel (utf16_x86.h) on 128-bit vectors, 8 units a
// vector.
#include <cstddef>
#include <cstdint>

#include "kernel.h"
#include "simd_x86.h"
#include "utf16_tables.h"

#define TSV2CSV_SIMD_TARGET TSV2CSV_SSSE3

namespace tsv2csv {
namespace utf16_ssse3 {
using namespace simd_ssse3;
#include "utf16_x86.h"
}  // namespace utf16_ssse3

extern const Utf16KernelTable kUtf16Ssse3Kernels = TSV2CSV_UTF16_KERNEL_TABLE(utf16_ssse3::utf16_kernel);

}  // namespace tsv2csv
