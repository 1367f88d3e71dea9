// Fast paths for the bulk of a chunk.  Each kernel converts a prefix of its
// input exactly as the reference loop in convert.cpp would, and the converter
// finishes the rest byte by byte.
#pragma once

#include <cstddef>

namespace tsv2csv {

enum class Path { reference, sse2, avx2 };

// A kernel is called inside a record (its opening quote written) with no CR
// held and the default text conventions.  It converts whole blocks while at
// least kKernelMinInput bytes remain, so it may look ahead that far but never
// reads at or past in[n], and it always leaves the converter inside a record
// with input still to come.  It moves out past what it wrote and returns the
// number of bytes it consumed.  It may store up to 64 bytes past its output.
using Kernel = std::size_t (*)(const unsigned char* in, std::size_t n, unsigned char*& out);
constexpr std::size_t kKernelMinInput = 64;

// Whether this build and this CPU can run the path.
bool path_supported(Path path);
// The fastest supported path.
Path best_path();
// The kernel of a supported path; nullptr for the reference.
Kernel kernel_for(Path path);

}  // namespace tsv2csv
