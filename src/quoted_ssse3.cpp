// The quoted kernel on SSSE3: the 16-byte layer with its byte shuffle.
#include <cstdint>

#include "kernel.h"
#include "targets_x86.h"

#define QUOTED_TARGET TSV2CSV_SSSE3
#include "quoted_blocks.h"
#include "quoted_sse.h"

namespace tsv2csv {

extern const QuotedKernelTable kQuotedSsse3Kernels = quoted_kernel_table<Sse<true>>();

}  // namespace tsv2csv
