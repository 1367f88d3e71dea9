// Fast paths for the bulk of a chunk: what the kernels of the conversion, the
// quoted reading and the UTF-16 decoder each promise, and the choice of path.
// Each kernel converts a prefix of its input exactly as its reference loop
// would (fields.cpp, quoted_reading.cpp, utf16.cpp), and the caller finishes
// the rest by that loop.
#pragma once

#include <cstddef>
#include <cstdint>

#include "text_conventions.h"

namespace tsv2csv {

enum class Path { reference, sse2, ssse3, avx2, neon };

// Every path, the reference first, with the name that the benchmark's tables
// and the tests give it.
struct NamedPath {
  Path path;
  const char* name;
};
inline constexpr NamedPath kPaths[] = {{Path::reference, "reference"},
                                       {Path::sse2, "SSE2"},
                                       {Path::ssse3, "SSSE3"},
                                       {Path::avx2, "AVX2"},
                                       {Path::neon, "NEON"}};
constexpr const char* path_name(Path path) {
  for (const NamedPath& p : kPaths)
    if (p.path == path) return p.name;
  return "?";
}

// A kernel is called inside a record (its opening quote written) with no CR
// held.  It converts whole blocks while at least kKernelMinInput bytes remain,
// so it may look ahead that far but never reads at or past in[n]; it always
// sees the byte after a CR, and drops a CR directly before a line feed.  A
// line feed it converts also writes the next record's opening quote; when the
// last byte it consumed is a line feed, the converter takes that quote back
// (the record may never begin).  Where 0x1A ends the input, it stops before
// the block that holds the first 0x1A and leaves that block to the converter;
// it may consume nothing.  It moves out past what it wrote and returns the
// number of bytes it consumed.  It may store up to 64 bytes past its output.
// Its blocks are 16 or 32 bytes, so that given 32 j + 63 bytes it converts
// exactly the first 32 j, unless an end mark stops it sooner.
using Kernel = std::size_t (*)(const unsigned char* in, std::size_t n, unsigned char*& out);
constexpr std::size_t kKernelMinInput = 64;
constexpr std::size_t kKernelBlocks = 32;

// Each kernel is a template over two flags, built for all four pairs; a
// table of them is indexed by the first flag times 2, plus the second.
constexpr unsigned kernel_index(bool first, bool second) { return (first ? 2u : 0u) + (second ? 1u : 0u); }

// The byte conversion kernels are built for each stop byte a reading needs:
// none for the plain reading, '"' for the quoted and '\\' for the escaped.
// With a stop byte, a kernel also stops at the first one, having converted
// every byte before it.
constexpr unsigned stop_index(unsigned char stop) { return stop == '"' ? 1u : stop == '\\' ? 2u : 0u; }

// A kernel file's builds of its kernel, indexed [stop_index][kernel_index].
struct KernelTable {
  Kernel kernel[3][4];
};
#define TSV2CSV_KERNEL_ROW(f, stop) \
  { f<false, false, stop>, f<false, true, stop>, f<true, false, stop>, f<true, true, stop> }
#define TSV2CSV_KERNEL_TABLE(f) \
  { { TSV2CSV_KERNEL_ROW(f, 0), TSV2CSV_KERNEL_ROW(f, '"'), TSV2CSV_KERNEL_ROW(f, '\\') } }

// The quoted reading's kernel, for text in which every field is quoted (as
// writers that quote all fields, PowerShell's among them, write it).  It is
// called inside a quoted field, its opening quote written, and converts
// whole 64-byte blocks while at least kQuotedKernelMinInput bytes remain,
// each only if every quote in it stands where a quoted field allows and
// every byte outside quoted fields is a tab, a line feed or the CR of a CR LF
// between them; it stops before the first block that is not so, or that
// holds 0x1A where 0x1A ends the input, and may consume nothing.  Such a
// block converts byte for byte, tabs outside quotes to commas and record ends
// to the conventions' line end.  It moves out past what it wrote, may store
// up to 64 bytes past it, and returns the number of bytes it consumed.
struct QuotedScan {
  bool inside = true;                        // the last byte consumed is inside a quoted field
  const unsigned char* last_open = nullptr;  // the last opening quote consumed, if any
};
using QuotedKernel = std::size_t (*)(const unsigned char* in, std::size_t n, unsigned char*& out, QuotedScan& scan);
constexpr std::size_t kQuotedKernelMinInput = 128;
// The quoted reading counts every line feed, for its messages, and looks for
// quotes inside quoted fields and for the end mark: in vector code, as the C
// library of every platform does not.
using LineCounter = std::uint64_t (*)(const unsigned char* in, std::size_t n);
using ByteFinder = const unsigned char* (*)(const unsigned char* p, const unsigned char* end, unsigned char c);
struct QuotedKernels {
  QuotedKernel convert = nullptr;
  LineCounter count_lines = nullptr;
  ByteFinder find = nullptr;        // the first c in [p, end), or end
  ByteFinder find_twice = nullptr;  // the first c that another follows, or end
};

// The UTF-16 and quoted kernels are templates over two flags too (the byte
// order or CR LF line ends, and 0x1A the end of input); their files export
// these tables of the four builds, indexed by kernel_index().
#define TSV2CSV_FOUR_BUILDS(f) \
  { f<false, false>, f<false, true>, f<true, false>, f<true, true> }
struct QuotedKernelTable {
  QuotedKernel kernel[4];
  LineCounter count_lines;
  ByteFinder find;
  ByteFinder find_twice;
};
#define TSV2CSV_QUOTED_KERNEL_TABLE(f, count_lines, find, find_twice) \
  { TSV2CSV_FOUR_BUILDS(f), count_lines, find, find_twice }

// The UTF-16 decoder's kernel (utf16.h), called at the start of a unit with
// no high surrogate held.  It transcodes whole blocks of units while at least
// kUtf16KernelMinInput bytes remain, and stops before the first block that
// holds a surrogate or, where 0x1A ends the input, the unit 0x001A; it may
// consume nothing.  It never reads at or past in[n], moves out past what it
// wrote, returns the number of bytes it consumed (always even) and may store
// up to 32 bytes past its output.
using Utf16Kernel = std::size_t (*)(const unsigned char* in, std::size_t n, unsigned char*& out);
constexpr std::size_t kUtf16KernelMinInput = 64;
struct Utf16KernelTable {
  Utf16Kernel kernel[4];
};
#define TSV2CSV_UTF16_KERNEL_TABLE(f) \
  { TSV2CSV_FOUR_BUILDS(f) }

// A vector path's kernels: a table of builds of each kind.
struct PathKernels {
  const KernelTable* bytes;
  const QuotedKernelTable* quoted;
  const Utf16KernelTable* utf16;
};

// The chooser of the build's processor (choose_*.cpp) defines these three.
// Whether this build and this CPU can run the path.
bool path_supported(Path path);
// The fastest supported path.
Path best_path();
// The kernels of a path of this build; nullptr for the reference.
const PathKernels* path_kernels(Path path);

// The kernels of a supported path under the given conventions; nullptr for
// the reference.
inline Kernel kernel_for(Path path, TextConventions text, unsigned char stop = 0) {
  const PathKernels* k = path_kernels(path);
  if (k == nullptr) return nullptr;
  return k->bytes->kernel[stop_index(stop)][kernel_index(text.crlf_line_ends, text.ctrl_z_ends_input)];
}
inline QuotedKernels quoted_kernels_for(Path path, TextConventions text) {
  const PathKernels* k = path_kernels(path);
  if (k == nullptr) return {};
  return {k->quoted->kernel[kernel_index(text.crlf_line_ends, text.ctrl_z_ends_input)], k->quoted->count_lines,
          k->quoted->find, k->quoted->find_twice};
}
inline Utf16Kernel utf16_kernel_for(Path path, bool big_endian, bool ctrl_z_ends_input) {
  const PathKernels* k = path_kernels(path);
  return k == nullptr ? nullptr : k->utf16->kernel[kernel_index(big_endian, ctrl_z_ends_input)];
}

}  // namespace tsv2csv
