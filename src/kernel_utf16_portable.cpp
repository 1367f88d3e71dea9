// Targets without vector kernels: UTF-16 runs take the word-at-a-time copy.
#include "kernel_utf16.h"

namespace tsv2csv {

UnitKernel vector_unit_kernel(Path, bool, TextConventions) { return nullptr; }

}  // namespace tsv2csv
