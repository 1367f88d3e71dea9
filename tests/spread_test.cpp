// Every entry of the vector kernels' spread tables, through every path,
// against the reference loop.  A table is indexed by the pattern of special
// bytes in a group of 8 or 4 input bytes; a wrong entry shows only when its
// pattern comes up, which random input reaches only by chance.  So each
// pattern a group can hold is put, alone in its block, at each group position
// of a block, under both text conventions, after line ends of each kind (a
// stream's first line end chooses its kernel's loop).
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

// The 8-byte tables of line ends are keyed by a group's tabs and its one
// line end; every string over "a\t\n\r" would be 4^9 of them.  So each mask
// of tabs with each line end: none, a line feed at each place, a CR LF at
// each place (at 7, the line feed is the byte after the group).  Tabs where
// the line end goes give way to it.  Groups with two line ends, or a line end
// and a quote, which take the 4-byte spreads, are there too.
std::vector<std::string> tabs_and_line_ends() {
  std::vector<std::string> ends, quotes;
  for (std::size_t at = 0; at < 8; ++at) {
    ends.push_back(std::string(at, '.') + "\n");
    ends.push_back(std::string(at, '.') + "\r\n");
    quotes.push_back(std::string(at, '.') + "\"");
  }
  // Puts a line end ('.' keeps a byte as it is) over a group.
  auto with = [](std::string group, const std::string& end) {
    for (std::size_t j = 0; j < end.size(); ++j)
      if (end[j] != '.') group[j] = end[j];
    return group;
  };
  std::vector<std::string> groups;
  for (unsigned tabs = 0; tabs < 256; ++tabs) {
    std::string plain(9, 'a');
    for (std::size_t j = 0; j < 8; ++j)
      if ((tabs >> j & 1) != 0) plain[j] = '\t';
    groups.push_back(plain);
    for (const std::string& end : ends) groups.push_back(with(plain, end));
    if (tabs != 0 && tabs != 255) continue;
    for (const std::string& first : ends) {
      for (const std::string& second : ends) groups.push_back(with(with(plain, first), second));
      for (const std::string& quote : quotes) groups.push_back(with(with(plain, first), quote));
    }
  }
  return groups;
}

// What comes before the groups: the stream's first line end chooses the
// kernel's loop.  Each is a block, so that the groups keep their places in
// the blocks after it.
const struct Lead {
  const char* name;
  std::string block;
} kLeads[] = {
    {"", ""},
    {"after line feeds, ", std::string(15, 'a') + "\n" + std::string(15, 'a') + "\n"},
    {"after CR LF line ends, ", std::string(14, 'a') + "\r\n" + std::string(14, 'a') + "\r\n"},
};

// A first byte, the lead, then the group at each position of a block of its
// own, then bytes enough that the kernel takes the last block (a group's byte
// after may fall into them).
std::string input_with(const std::string& group, std::size_t step, const std::string& lead) {
  const std::size_t blocks = kBlock / step;
  std::string input = "a" + lead + std::string(blocks * kBlock + kTrail, 'a');
  for (std::size_t b = 0; b < blocks; ++b) input.replace(1 + lead.size() + b * kBlock + b * step, group.size(), group);
  return input;
}

// Converts each group at each position, after each lead, through every path
// under both text conventions; a failure names the first few groups that
// differ.
void expect_every_path_equal(const std::vector<std::string>& groups, std::size_t step) {
  const std::vector<Path> paths = tsv2csv::test::supported_paths(false);
  int failures = 0;
  for (std::size_t index = 0; index < groups.size() && failures < 10; ++index) {
    const std::string& group = groups[index];
    for (const Lead& lead : kLeads) {
      const std::string input = input_with(group, step, lead.block);
      for (TextConventions text : {tsv2csv::test::kPosix, tsv2csv::test::kWindows}) {
        const std::string want = convert(input, text, Path::reference);
        for (Path path : paths) {
          if (convert(input, text, path) == want) continue;
          ADD_FAILURE() << tsv2csv::test::path_name(path) << (text.crlf_line_ends ? ", CR LF line ends" : "") << ", "
                        << lead.name << "group " << testing::PrintToString(group);
          ++failures;
        }
      }
    }
  }
}

TEST(SpreadTables, EveryPatternOfAGroupAtEveryPosition) {
  if (tsv2csv::test::supported_paths(false).empty()) GTEST_SKIP() << "no vector path in this build or on this CPU";
  for (const Family& f : kFamilies) {
    SCOPED_TRACE(f.name);
    std::size_t count = 1;
    for (std::size_t j = 0; j < f.len; ++j) count *= f.alphabet.size();
    std::vector<std::string> groups;
    std::string group(f.len, ' ');
    for (std::size_t index = 0; index < count; ++index) {
      for (std::size_t j = 0, rest = index; j < f.len; ++j, rest /= f.alphabet.size())
        group[j] = f.alphabet[rest % f.alphabet.size()];
      groups.push_back(group);
    }
    expect_every_path_equal(groups, f.step);
  }
}

TEST(SpreadTables, EveryTabMaskWithEachLineEndAtEveryPosition) {
  if (tsv2csv::test::supported_paths(false).empty()) GTEST_SKIP() << "no vector path in this build or on this CPU";
  expect_every_path_equal(tabs_and_line_ends(), 8);
}

}  // namespace
