// Fast paths for the bulk of a chunk: what the kernels of the conversion, the
// quoted reading and the UTF-16 decoder each promise, and the choice of path.
// Each kernel converts a prefix of its input exactly as its reference loop
// would (fields.cpp, quoted_reading.cpp, utf16.cpp), and the caller finishes
// the rest by that loop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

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
// the block that holds the first 0x1A and leaves that block to the converter.
// The quoted reading's build (stop byte '"') also stops at the first quote,
// having converted every byte before it, and leaves it to the reading.  The
// escaped reading's (stop byte '\\') reads backslash sequences itself, as the
// reading does, inside its loop: a backslash before one of the bytes \ t n r 0
// b f v, a tab, a line feed or a CR is one byte of content; \N that is all of
// its field (the byte before it shows where the field begins) is a NULL,
// written as nothing, or as "" where it is all of its record; a backslash
// before any other byte is itself.  Its input begins with a backslash only
// where in[-1] may be read and is a tab or line feed exactly where a field
// begins at in.  It stops before a backslash that 0x1A follows or that
// begins a \N that 0x1A follows, where 0x1A ends the input; and it never ends
// just after a sequence whose byte is a tab, a line feed or a CR, which the
// converter would take for the separator or line end it looks like.  Any kernel may
// consume nothing.  It moves out past what it wrote and returns the number of
// bytes it consumed.  It may store up to 64 bytes past its output.  Its
// blocks are 16 or 32 bytes, so that given 32 j + 63 bytes it converts
// exactly the first 32 j, unless a stop byte or an end mark stops it sooner;
// the escaped build begins a block after each sequence where it ends.
using Kernel = std::size_t (*)(const unsigned char* in, std::size_t n, unsigned char*& out);
constexpr std::size_t kKernelMinInput = 64;

// The UTF-16 and quoted kernels are templates over two flags (the byte order
// or CR LF line ends, and 0x1A the end of input); a table of their builds is
// indexed by the first flag times 2, plus the second.
constexpr unsigned kernel_index(bool first, bool second) { return (first ? 2u : 0u) + (second ? 1u : 0u); }

// The byte kernels are built for each stop byte, for the conventions of the
// program's platform (Linux text: neither; Windows text: both), and for input
// whose lines end in line feeds or in CR LF (a loop of its own, which also
// converts the other kind exactly, more slowly).  A build of the library for
// tests and benchmarks defines TSV2CSV_KERNELS_FOR_EVERY_CONVENTION and holds
// every pair of conventions; elsewhere the other pairs take the reference
// loop.  (Each pair's line-end table is 136 KiB: the Linux program would
// otherwise carry the Windows one.)
constexpr unsigned stop_index(unsigned char stop) { return stop == '"' ? 1u : stop == '\\' ? 2u : 0u; }

// A kernel file's builds of its kernel, indexed [stop_index][kernel_index of
// CR LF line ends and 0x1A the end][CR LF input]; nullptr where not built.
struct KernelTable {
  Kernel kernel[3][4][2];
};
// f<kCrlf, kCtrlZ, kStop, kCrlfInput>.
#define TSV2CSV_KERNEL_LINE_ENDS(f, crlf, ctrl_z, stop) \
  { f<crlf, ctrl_z, stop, false>, f<crlf, ctrl_z, stop, true> }
#if defined(TSV2CSV_KERNELS_FOR_EVERY_CONVENTION)
#define TSV2CSV_KERNEL_ROW(f, stop)                                                                   \
  {                                                                                                   \
    TSV2CSV_KERNEL_LINE_ENDS(f, false, false, stop), TSV2CSV_KERNEL_LINE_ENDS(f, false, true, stop),  \
        TSV2CSV_KERNEL_LINE_ENDS(f, true, false, stop), TSV2CSV_KERNEL_LINE_ENDS(f, true, true, stop) \
  }
#elif defined(_WIN32)
#define TSV2CSV_KERNEL_ROW(f, stop) \
  { {}, {}, {}, TSV2CSV_KERNEL_LINE_ENDS(f, true, true, stop) }
#else
#define TSV2CSV_KERNEL_ROW(f, stop)                             \
  {                                                             \
    TSV2CSV_KERNEL_LINE_ENDS(f, false, false, stop), {}, {}, {} \
  }
#endif
#define TSV2CSV_KERNEL_TABLE(f)                                                           \
  {                                                                                       \
    { TSV2CSV_KERNEL_ROW(f, 0), TSV2CSV_KERNEL_ROW(f, '"'), TSV2CSV_KERNEL_ROW(f, '\\') } \
  }

// The quoted reading's kernel.  It is called where the reading stands
// between fields or inside one (QuotedAt), with no CR held, and converts whole
// 64-byte blocks while at least kQuotedKernelMinInput bytes remain: quoted
// fields byte for byte (their doubled quotes as they are), and the rest by
// the plain rules, an empty unquoted field written as nothing (and a record
// that is one such field as "").  It stops before the first block in which
// text follows a closing quote (unless the reading has seen such text: then
// the text is kept in the field, as the reading keeps it, and the quote is
// written as nothing), or that holds 0x1A where 0x1A ends the input,
// and may consume nothing; after the first block, also before a block
// without quotes that begins outside quoted fields (plain text, which the
// plain kernel takes faster), and it may end the block before such a block
// early, after the separator that follows its last quote, where a field
// with content begins.  When the last block ends in a CR that a line feed
// follows, or in a quote that the next byte decides (closing or doubled),
// it leaves those bytes unconsumed and unwritten.  It moves out
// past what it wrote, may store up to 64 bytes past it, returns the number
// of bytes it consumed, and says where it left the reading.
enum class QuotedAt : unsigned char {
  record_start,  // nothing of the record written
  field_start,   // after a tab: nothing of the field written
  unquoted,      // in an unquoted field, its opening quote written
  quoted,        // in a quoted field, after its opening quote or a doubled quote
};
struct QuotedScan {
  QuotedAt at = QuotedAt::quoted;            // where the reading stands: on the call, and after it
  const unsigned char* last_open = nullptr;  // the last opening quote consumed, if any
  bool text_after_quote_seen = false;        // on the call: text after a closing quote is taken too
};
using QuotedKernel = std::size_t (*)(const unsigned char* in, std::size_t n, unsigned char*& out, QuotedScan& scan);
constexpr std::size_t kQuotedKernelMinInput = 128;
// The quoted reading counts every line feed, for its messages, and looks for
// quotes inside quoted fields and for the end mark, in vector code (the C
// library's memchr is slow in the Windows builds).
using LineCounter = std::uint64_t (*)(const unsigned char* in, std::size_t n);
using ByteFinder = const unsigned char* (*)(const unsigned char* p, const unsigned char* end, unsigned char c);
// The NULLs that the plain kernel writes as "" taken out of its output in
// [from, end), in place; returns the new end.  It may read up to 64 bytes
// past end, in the room that the kernels may store in.
using NullDropper = unsigned char* (*)(unsigned char* from, unsigned char* end);
struct QuotedKernels {
  QuotedKernel convert = nullptr;  // where the conventions have a build
  LineCounter count_lines = nullptr;
  ByteFinder find = nullptr;  // the first c in [p, end), or end
  NullDropper drop_nulls = nullptr;
};

// Their files export these tables of the four builds (the quoted kernel's
// only of the program's conventions, as the byte kernels; the others
// nullptr).
#define TSV2CSV_FOUR_BUILDS(f) \
  { f<false, false>, f<false, true>, f<true, false>, f<true, true> }
struct QuotedKernelTable {
  QuotedKernel kernel[4];
  LineCounter count_lines;
  ByteFinder find;
  NullDropper drop_nulls;
};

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
// As the byte kernels, built for the program's platform's end mark alone
// (the tests' build of the library holds all four).
#if defined(TSV2CSV_KERNELS_FOR_EVERY_CONVENTION)
#define TSV2CSV_UTF16_KERNEL_TABLE(f) \
  { TSV2CSV_FOUR_BUILDS(f) }
#elif defined(_WIN32)
#define TSV2CSV_UTF16_KERNEL_TABLE(f)                   \
  {                                                     \
    { nullptr, f<false, true>, nullptr, f<true, true> } \
  }
#else
#define TSV2CSV_UTF16_KERNEL_TABLE(f)                     \
  {                                                       \
    { f<false, false>, nullptr, f<true, false>, nullptr } \
  }
#endif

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

// The byte kernel build of a supported path; nullptr for the reference, or
// where the build has none for these conventions.
inline Kernel kernel_for(Path path, TextConventions text, unsigned char stop = 0, bool crlf_input = false) {
  const PathKernels* k = path_kernels(path);
  if (k == nullptr) return nullptr;
  return k->bytes->kernel[stop_index(stop)][kernel_index(text.crlf_line_ends, text.ctrl_z_ends_input)][crlf_input];
}

// The byte kernel of one stream, chosen once: by its path, conventions and
// reading when the stream starts, and by its first line ends, which say
// whether it is CR LF text.  That takes the loop of line ends with dropped
// CRs when the first two line feeds end CR LF lines within the first 512
// bytes of a call (past its first byte, so that the CR before is seen): the
// loop pays on short lines, and costs its extra tests on the blocks of long
// ones (callgrind, default reading, CR LF records of ~1 KB of prose: 0.680
// instructions a byte against 0.604).  A stream whose line ends change later
// keeps the build it has; each converts any input exactly.
class StreamKernel {
 public:
  StreamKernel() = default;
  StreamKernel(Path path, TextConventions text, unsigned char stop)
      : builds_{kernel_for(path, text, stop, false), kernel_for(path, text, stop, true)}, kernel_(builds_[0]) {}

  explicit operator bool() const { return kernel_ != nullptr; }

  std::size_t operator()(const unsigned char* in, std::size_t n, unsigned char*& out) {
    if (look_ahead_ != 0) choose(in, n);
    return kernel_(in, n, out);
  }

 private:
  static constexpr std::size_t kWindow = 512;
  // So much input, at most, is looked through in calls too short for the
  // window, as a reading makes them every few bytes; then lines of line
  // feeds are taken.
  static constexpr std::size_t kLookAhead = 64 * 1024;

  __attribute__((noinline)) void choose(const unsigned char* in, std::size_t n) {
    const std::size_t len = n < kWindow ? n : kWindow;
    const unsigned char* const end = in + len;
    const unsigned char* p = in + 1;
    for (int seen = 0; p < end; ++p) {
      p = static_cast<const unsigned char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
      if (p == nullptr) break;
      if (p[-1] != '\r') return chosen(false);
      if (++seen == 2) return chosen(true);
    }
    if (len == kWindow || look_ahead_ <= len) return chosen(false);
    look_ahead_ -= len;
  }
  void chosen(bool crlf_input) {
    kernel_ = builds_[crlf_input];
    look_ahead_ = 0;
  }

  Kernel builds_[2]{};  // for line feeds, for CR LF
  Kernel kernel_ = nullptr;
  std::size_t look_ahead_ = kLookAhead;
};

inline QuotedKernels quoted_kernels_for(Path path, TextConventions text) {
  const PathKernels* k = path_kernels(path);
  if (k == nullptr) return {};
  return {k->quoted->kernel[kernel_index(text.crlf_line_ends, text.ctrl_z_ends_input)], k->quoted->count_lines,
          k->quoted->find, k->quoted->drop_nulls};
}
// nullptr where the build has none for the end mark.
inline Utf16Kernel utf16_kernel_for(Path path, bool big_endian, bool ctrl_z_ends_input) {
  const PathKernels* k = path_kernels(path);
  return k == nullptr ? nullptr : k->utf16->kernel[kernel_index(big_endian, ctrl_z_ends_input)];
}

}  // namespace tsv2csv
