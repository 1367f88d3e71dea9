// Every entry of the vector kernels' spread tables, through every path,
// against the reference loop.  A table is indexed by the pattern of special
// bytes in a group of 8 or 4 input bytes; a wrong entry shows only when its
// pattern comes up, which random input reaches only by chance.  So each
// pattern a group can hold is put, alone in its block, at each group position
// of a block, under both text conventions.
#include "convert.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "feed_chunks.h"
#include "kernel.h"

namespace {

using tsv2csv::Path;
using tsv2csv::TextConventions;

// The widest kernel block; a narrower kernel (16 bytes) sees each group at
// its positions too, since the blocks here are multiples of it.
constexpr std::size_t kBlock = 32;
// A kernel converts whole blocks while this many bytes remain.
constexpr std::size_t kTrail = tsv2csv::kKernelMinInput;

// The first byte in a feed of its own, so that a kernel's blocks begin at
// the start of the second feed, where the blocks laid out here begin.
std::string convert(const std::string& input, TextConventions text, Path path) {
  return tsv2csv::test::feed_chunks(input, text, path, {1}).out;
}

// Groups of `step` bytes whose first `len` bytes take every string over
// `alphabet` (len > step: the bytes after the group, which decide a CR).
struct Family {
  const char* name;
  std::size_t step, len;
  std::string alphabet;
};

// The 8-byte tables are keyed by separators (tabs and line feeds, both
// kinds mixed) or by quotes; the 4-byte tables by two bits a byte, for
// plain bytes, tabs, line feeds, quotes and CRs with or without the line
// feed that drops them.
const Family kFamilies[] = {
    {"separators in 8", 8, 8, "a\t\n"},
    {"quotes in 8", 8, 8, "a\""},
    {"every kind in 4, and the byte after", 4, 5, "a\t\n\"\r"},
};

// A first byte, then the group at each position of a block of its own, then
// bytes enough that the kernel takes the last block (a group's byte after may
// fall into them).
std::string input_with(const std::string& group, std::size_t step) {
  const std::size_t blocks = kBlock / step;
  std::string input(1 + blocks * kBlock + kTrail, 'a');
  for (std::size_t b = 0; b < blocks; ++b) input.replace(1 + b * kBlock + b * step, group.size(), group);
  return input;
}


TEST(SpreadTables, EveryPatternOfAGroupAtEveryPosition) {
  const std::vector<Path> paths = tsv2csv::test::supported_paths(false);
  if (paths.empty()) GTEST_SKIP() << "no vector path in this build or on this CPU";
  for (const Family& f : kFamilies) {
    SCOPED_TRACE(f.name);
    std::size_t count = 1;
    for (std::size_t j = 0; j < f.len; ++j) count *= f.alphabet.size();
    std::string group(f.len, ' ');
    int failures = 0;
    for (std::size_t index = 0; index < count && failures < 10; ++index) {
      for (std::size_t j = 0, rest = index; j < f.len; ++j, rest /= f.alphabet.size())
        group[j] = f.alphabet[rest % f.alphabet.size()];
      const std::string input = input_with(group, f.step);
      for (TextConventions text : {tsv2csv::test::kPosix, tsv2csv::test::kWindows}) {
        const std::string want = convert(input, text, Path::reference);
        for (Path path : paths) {
          if (convert(input, text, path) == want) continue;
          ADD_FAILURE() << tsv2csv::test::path_name(path) << (text.crlf_line_ends ? ", CR LF line ends" : "") << ": group "
                        << testing::PrintToString(group);
          ++failures;
        }
      }
    }
  }
}

}  // namespace
