// Targets without vector kernels: the reference loop does all the work.
#include "kernel.h"

namespace tsv2csv {

bool path_supported(Path path) { return path == Path::reference; }
Path best_path() { return Path::reference; }
const PathKernels* path_kernels(Path) { return nullptr; }

}  // namespace tsv2csv
