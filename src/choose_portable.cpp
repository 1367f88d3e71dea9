// Targets without vector kernels: the reference loop does all the work.
#include "kernel.h"

namespace tsv2csv {

bool path_supported(Path path) { return path == Path::reference; }
Path best_path() { return Path::reference; }
Kernel kernel_for(Path, TextConventions, unsigned char) { return nullptr; }
QuotedKernels quoted_kernels_for(Path, TextConventions) { return {}; }
Utf16Kernel utf16_kernel_for(Path, bool, bool) { return nullptr; }

}  // namespace tsv2csv
