// The quoted kernel on SSE2: the 16-byte layer without its byte shuffle.
#include <cstdint>

#include "kernel.h"
#include "targets_x86.h"

#define QUOTED_TARGET TSV2CSV_SSE2
#include "quoted_blocks.h"
#include "quoted_sse.h"

namespace tsv2csv {

extern const QuotedKernelTable kQuotedSse2Kernels = quoted_kernel_table<Sse<false>>();

}  // namespace tsv2csv
