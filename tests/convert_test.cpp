// The conversion core against a table of cases, under every way of splitting
// the input into feeds, and against an independent record-level model.
#include "convert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "feed_chunks.h"

namespace {

using tsv2csv::Converter;
using tsv2csv::Path;
using tsv2csv::TextConventions;

using tsv2csv::test::kPosix;
using tsv2csv::test::kWindows;

// Each chunk is followed by special bytes that must never be read.
std::string convert(const std::string& input, TextConventions text, const std::vector<std::size_t>& chunks = {},
                    Path path = Path::reference) {
  tsv2csv::test::Fed r = tsv2csv::test::feed_chunks(input, text, path, chunks, tsv2csv::test::poison());
  EXPECT_TRUE(r.within_bounds);
  return r.out;
}

std::string read_escaped(const std::string& input, TextConventions text, const std::vector<std::size_t>& chunks,
                         Path path) {
  tsv2csv::test::Fed r =
      tsv2csv::test::feed_chunks(input, text, path, chunks, tsv2csv::test::poison(), tsv2csv::Reading::escaped);
  EXPECT_TRUE(r.within_bounds);
  return r.out;
}

// The whole input, every split in two, and one byte at a time must agree.
void expect_every_split(const std::string& input, const std::string& want, TextConventions text) {
  SCOPED_TRACE(testing::PrintToString(input));
  EXPECT_EQ(convert(input, text), want);
  for (std::size_t cut = 0; cut <= input.size(); ++cut)
    EXPECT_EQ(convert(input, text, {cut}), want) << "split at " << cut;
  EXPECT_EQ(convert(input, text, std::vector<std::size_t>(input.size(), 1)), want) << "byte at a time";
}

struct Case {
  std::string input, want;
};

const std::vector<Case>& posix_cases() {
  using namespace std::string_literals;
  static const std::vector<Case> cases = {
      {"", ""},
      {"a", R"("a")"},
      {"a\tb\n", "\"a\",\"b\"\n"},
      {"a\tb", R"("a","b")"},
      {"\n", "\"\"\n"},
      {"\t", R"("","")"},
      {"a\n\nb", "\"a\"\n\"\"\n\"b\""},
      {"a\t\tb\t\n", "\"a\",\"\",\"b\",\"\"\n"},
      {"x\"y", R"("x""y")"},
      {"\"", R"("""")"},
      {"\"\"\t\"", R"("""""","""")"},
      {"1,5\t ", R"("1,5"," ")"},
      // A CR belongs to a line end only directly before a LF.
      {"a\r\nb\r\n", "\"a\"\n\"b\"\n"},
      {"\r\n", "\"\"\n"},
      {"a\rb", "\"a\rb\""},
      {"a\r", "\"a\r\""},
      {"\r", "\"\r\""},
      {"\r\r\n", "\"\r\"\n"},
      {"a\r\tb\r\r", "\"a\r\",\"b\r\r\""},
      // Everything else is copied as it is.
      {"\0\x1a\xff\x80\\t"s, "\"\0\x1a\xff\x80\\t\""s},
      {"k\xef\xbb\xbf\xc3\xa9y\n", "\"k\xef\xbb\xbf\xc3\xa9y\"\n"},
  };
  return cases;
}

TEST(Convert, CaseTable) {
  for (const Case& c : posix_cases()) expect_every_split(c.input, c.want, kPosix);
}

const std::vector<Case>& windows_cases() {
  static const std::vector<Case> cases = {
      {"a\tb\n", "\"a\",\"b\"\r\n"},
      {"a\r\nb", "\"a\"\r\n\"b\""},
      {"a\rb\r", "\"a\rb\r\""},
      {"\n", "\"\"\r\n"},
      {"\r\r\n\r", "\"\r\"\r\n\"\r\""},
      // The first 0x1A ends the input.
      {"\x1a", ""},
      {"a\x1a\tb\n", R"("a")"},
      {"a\n\x1a"
       "b",
       "\"a\"\r\n"},
      {"a\r\x1a\n", "\"a\r\""},
      {"\"\"\x1a\"\"", R"("""""")"},
      {"\t\x1a\x1a", R"("","")"},
  };
  return cases;
}

TEST(Convert, WindowsConventions) {
  for (const Case& c : windows_cases()) expect_every_split(c.input, c.want, kWindows);
}

TEST(Convert, InputAfterEndMarkIsIgnored) {
  Converter conv(kWindows);
  unsigned char out[Converter::max_output(4)];
  const unsigned char first[] = {'a', 0x1a, 'b'};
  EXPECT_EQ(conv.feed(first, 3, out), 2u);
  EXPECT_TRUE(conv.ended());
  const unsigned char more[] = {'c', '\n'};
  EXPECT_EQ(conv.feed(more, 2, out), 0u);
  EXPECT_EQ(conv.finish(out), 1u);
}

// An independent model: split into records and fields, quote each field.
std::string model(std::string input, TextConventions text) {
  if (text.ctrl_z_ends_input) input = input.substr(0, input.find('\x1a'));
  std::string out;
  std::size_t start = 0;
  while (start < input.size()) {
    std::size_t lf = input.find('\n', start);
    bool ended = lf != std::string::npos;
    std::string record = input.substr(start, (ended ? lf : input.size()) - start);
    if (ended && !record.empty() && record.back() == '\r') record.pop_back();
    std::string quoted = "\"";
    for (char c : record) {
      if (c == '\t')
        quoted += "\",\"";
      else if (c == '"')
        quoted += "\"\"";
      else
        quoted += c;
    }
    out += quoted + "\"";
    if (ended) out += text.crlf_line_ends ? "\r\n" : "\n";
    start = ended ? lf + 1 : input.size();
  }
  return out;
}

TEST(Convert, MatchesModelOnRandomInput) {
  const char alphabet[] = {'\t', '\n', '\r', '"', ',', '\0', '\xff', '\x1a', 'a', 'b'};
  std::mt19937 rng(12345);
  for (int round = 0; round < 3000; ++round) {
    std::string input(rng() % 200, ' ');
    for (char& c : input) c = alphabet[rng() % sizeof alphabet];
    std::vector<std::size_t> chunks(rng() % 6);
    for (std::size_t& n : chunks) n = rng() % 40;
    for (TextConventions text : {kPosix, kWindows}) {
      SCOPED_TRACE(testing::PrintToString(input));
      EXPECT_EQ(convert(input, text, chunks), model(input, text));
    }
  }
}

}  // namespace

namespace tsv2csv {
void PrintTo(Path path, std::ostream* os) { *os << test::path_name(path); }
}  // namespace tsv2csv

namespace {

// Every vector path against the reference loop, under both conventions.
class PathTest : public testing::TestWithParam<Path> {
 protected:
  void SetUp() override {
    if (!tsv2csv::path_supported(GetParam())) GTEST_SKIP() << "not supported by this build or CPU";
  }
  void expect_as_reference(const std::string& input, const std::vector<std::size_t>& chunks, TextConventions text) {
    ASSERT_EQ(convert(input, text, chunks, GetParam()), convert(input, text))
        << testing::PrintToString(input) << " in chunks " << testing::PrintToString(chunks)
        << (text.crlf_line_ends ? " with CR LF line ends" : "");
  }
  void expect_as_reference(const std::string& input, const std::vector<std::size_t>& chunks) {
    for (TextConventions text : {kPosix, kWindows}) expect_as_reference(input, chunks, text);
  }
};

INSTANTIATE_TEST_SUITE_P(Kernels, PathTest, testing::ValuesIn(tsv2csv::test::vector_paths()),
                         [](const testing::TestParamInfo<Path>& param) {
                           return tsv2csv::test::path_name(param.param);
                         });

// The case tables, each input repeated to a few vector widths, at every split.
TEST_P(PathTest, CaseTableRepeated) {
  for (const auto* cases : {&posix_cases(), &windows_cases()}) {
    for (const Case& c : *cases) {
      if (c.input.empty()) continue;
      std::string input;
      while (input.size() < 150) input += c.input;
      for (std::size_t cut = 0; cut <= input.size(); ++cut) expect_as_reference(input, {cut});
    }
  }
}

// One special byte (or a short run of them) in plain text at every position
// around the vector widths, whole and split just before and after it.  An end
// mark after plain text of every length ends the input at every place within
// and between blocks.
TEST_P(PathTest, SpecialByteAtEveryPosition) {
  for (const std::string special :
       {"\t", "\n", "\r", "\"", "\r\n", "\n\t", "\"\"", "\x1a", "\n\x1a", "\r\x1a", "\"\x1a\"", "\"\r\n"}) {
    for (std::size_t len : {64u, 65u, 96u, 127u, 128u, 129u, 200u}) {
      for (std::size_t at = 0; at + special.size() <= len; ++at) {
        std::string input(len, 'x');
        input.replace(at, special.size(), special);
        expect_as_reference(input, {});
        expect_as_reference(input, {at});
        expect_as_reference(input, {at + 1});
      }
    }
  }
}

// Random text of every density of special bytes, in random chunks.  Under
// the Windows conventions at most one end mark, anywhere.
TEST_P(PathTest, RandomInputOfEveryDensity) {
  const char specials[] = {'\t', '\n', '\r', '"', '\r', '\n'};  // CR LF pairs at every density too
  const char plain[] = {'a', ',', '\0', '\xff', ' ', '\x1a'};
  std::mt19937 rng(2024);
  for (double density : {0.0, 0.02, 0.1, 0.2, 0.35, 0.6, 1.0}) {
    std::bernoulli_distribution is_special(density);
    for (int round = 0; round < 300; ++round) {
      std::string input(rng() % 700, ' ');
      for (std::size_t k = 0; k < input.size(); ++k) {
        if (!is_special(rng)) {
          input[k] = plain[rng() % 6];
        } else if (std::size_t pick = rng() % 6; pick < 4 || k + 1 == input.size()) {
          input[k] = specials[pick % 4];
        } else {
          input[k++] = '\r';
          input[k] = '\n';
        }
      }
      std::vector<std::size_t> chunks(rng() % 4);
      for (std::size_t& n : chunks) n = rng() % 2 ? rng() % 8 : rng() % 300;
      expect_as_reference(input, chunks, kPosix);
      std::replace(input.begin(), input.end(), '\x1a', 'z');
      if (!input.empty() && rng() % 2) input[rng() % input.size()] = '\x1a';
      expect_as_reference(input, chunks, kWindows);
    }
  }
}

// Long runs of one kind of byte, and repeated patterns of the bytes that
// matter, across many blocks.
TEST_P(PathTest, UniformInput) {
  for (char c : {'\t', '\n', '"', '\r', 'z'}) {
    for (std::size_t len : {63u, 64u, 65u, 1000u}) expect_as_reference(std::string(len, c), {});
  }
  expect_as_reference(std::string(500, '\t') + std::string(500, '"') + std::string(500, '\r'), {17});
  for (const std::string pattern : {"\t\"", "\r\n", "\"\r\n", "abcdefgh\rijklmnop\t", "\t\n\"\r", "\r\r\n"}) {
    std::string input;
    while (input.size() < 1000) input += pattern;
    expect_as_reference(input, {});
    expect_as_reference(input, {333});
  }
}

// A stream's first line end chooses its kernel's loop; line ends that change
// after it, either way, at every distance from it, convert as the reference
// does.  So do lines of one kind whose first line feed a kernel call begins
// with (its CR left in the feed before).
TEST_P(PathTest, LineEndsThatChangeAfterTheFirst) {
  const std::string records[] = {"ab\t\"c\"\td", "\t\tx\ry", "plain text of a record", "\"\"\t"};
  for (const auto& [first, rest] : {std::pair{"\r\n", "\n"}, std::pair{"\n", "\r\n"}}) {
    for (std::size_t lines : {0u, 1u, 3u, 9u}) {
      std::string input = "first" + std::string(first);
      for (std::size_t k = 0; k < lines; ++k) input += records[k % 4] + first;
      for (std::size_t k = 0; k < 60; ++k) input += records[k % 4] + rest;
      for (std::size_t cut : {0u, 1u, 5u, 6u, 7u, 40u}) expect_as_reference(input, {cut});
    }
  }
}

// The escaped reading's sequences, which its kernels take inside their
// loops: each at every position around the vector widths (so at a block's end,
// its bytes split between two blocks), after a tab, a line feed or text, in
// one feed and split in two at each of its bytes, under every pair of
// conventions.  A NULL or a backslash just before 0x1A is the end mark's.
TEST_P(PathTest, EscapeSequencesAtEveryPosition) {
  const std::string sequences[] = {"\\t",         "\\n",       "\\\\",      "\\N\t",   "\t\\N\t", "\n\\N\n",
                                   "\t\\N\r\n",   "\n\\N\r\n", "\t\\N\rx",  "\\N\x1a", "\\\x1a",  "\t\\N\x1a",
                                   "\t\\N\r\x1a", "\\\t",      "\\\n",      "\\\r\n",  "\\\"",    "\\x",
                                   "\\\\N\t",     "\\\t\\N\t", "\\\n\\N\n", "\t\\N",   "\\\\\\"};
  const TextConventions every[] = {kPosix, kWindows, {false, true}, {true, false}};
  for (const std::string& sequence : sequences) {
    for (std::size_t len : {64u, 97u, 130u}) {
      for (std::size_t at = 0; at + sequence.size() <= len; ++at) {
        std::string input(len, 'x');
        for (std::size_t k = 5; k < len; k += 23) input[k] = k % 2 ? '\t' : '\n';
        input.replace(at, sequence.size(), sequence);
        for (TextConventions text : every) {
          const std::string want = read_escaped(input, text, {}, Path::reference);
          ASSERT_EQ(read_escaped(input, text, {}, GetParam()), want)
              << testing::PrintToString(input) << " ctrl-z " << text.ctrl_z_ends_input << " crlf "
              << text.crlf_line_ends;
          for (std::size_t cut = at; cut <= at + sequence.size(); ++cut) {
            ASSERT_EQ(read_escaped(input, text, {cut}, GetParam()), want)
                << testing::PrintToString(input) << " split at " << cut << " ctrl-z " << text.ctrl_z_ends_input
                << " crlf " << text.crlf_line_ends;
          }
        }
      }
    }
  }
}

// Text dense with escapes, which the kernels take a sequence at a time inside
// a block: runs of backslashes of every length, NULLs field after field, and
// sequences between tabs, line ends, quotes and CRs, at random; in one feed
// and cut at random places (so that a feed begins inside a sequence or at a
// backslash), under every pair of conventions.
TEST_P(PathTest, DenseEscapesAsTheReference) {
  const std::string pieces[] = {"\\N\t", "\\N\t\\N\t\\N\t",
                                "\\N\n", "\\N\r\n",
                                "\\N",   "\\t",
                                "\\n",   "\\\\",
                                "\\",    "\\\t",
                                "\\\n",  "\\\r",
                                "\\x",   "\\\"",
                                "\t",    "\n",
                                "\r\n",  "\r",
                                "\"",    "abc",
                                "x"};
  const TextConventions every[] = {kPosix, kWindows, {false, true}, {true, false}};
  std::mt19937 rng(27);
  for (int round = 0; round < 300; ++round) {
    std::string input;
    const std::size_t len = 100 + rng() % 700;
    while (input.size() < len) {
      if (rng() % 3 == 0) {
        input += std::string(1 + rng() % 70, '\\');  // a run across blocks
      } else {
        input += pieces[rng() % std::size(pieces)];
      }
    }
    if (round % 10 == 9) input.insert(rng() % input.size(), 1, '\x1a');
    const std::vector<std::size_t> cuts = {rng() % input.size(), rng() % 80, rng() % 3};
    for (TextConventions text : every) {
      const std::string want = read_escaped(input, text, {}, Path::reference);
      ASSERT_EQ(read_escaped(input, text, {}, GetParam()), want)
          << testing::PrintToString(input) << " ctrl-z " << text.ctrl_z_ends_input << " crlf " << text.crlf_line_ends;
      ASSERT_EQ(read_escaped(input, text, cuts, GetParam()), want)
          << testing::PrintToString(input) << " cut " << cuts[0] << " " << cuts[1] << " " << cuts[2] << " ctrl-z "
          << text.ctrl_z_ends_input << " crlf " << text.crlf_line_ends;
    }
  }
}

// A run of backslashes, and a run of NULLs, of every length up to three
// blocks, at every place in a block, after a tab, a line feed or text, and
// before what a run's last backslash may escape.
TEST_P(PathTest, RunsOfBackslashesAndNulls) {
  const TextConventions every[] = {kPosix, kWindows};
  for (const std::string before : {"\t", "\n", "x", "\\t"}) {
    for (const std::string after : {"x", "N\t", "t", "\t", "\n", "\r\n", "\""}) {
      for (std::size_t lead = 0; lead < 34; ++lead) {
        for (std::size_t run = 1; run <= 100; run += run < 40 ? 1 : 7) {
          const std::string head = std::string(lead, 'x') + before;
          std::string backslashes = head + std::string(run, '\\') + after;
          std::string nulls = head;
          for (std::size_t k = 0; k < run / 3 + 1; ++k) nulls += "\\N\t";
          nulls += after;
          for (std::string* input : {&backslashes, &nulls}) {
            input->append(70, 'y');
            for (TextConventions text : every) {
              const std::string want = read_escaped(*input, text, {}, Path::reference);
              ASSERT_EQ(read_escaped(*input, text, {}, GetParam()), want) << testing::PrintToString(*input);
              ASSERT_EQ(read_escaped(*input, text, {head.size() + 1}, GetParam()), want)
                  << testing::PrintToString(*input) << " cut after the first backslash";
            }
          }
        }
      }
    }
  }
}

// A backslash sequence after other special bytes in its block: one to six of
// a kind, from directly before the backslash and then every other byte, so
// that the kernels convert the bytes before the backslash both by their run
// copies and by their spreads, a CR among them, or taken back where a line
// feed follows it.
TEST_P(PathTest, EscapeSequencesAfterOtherSpecialBytes) {
  const TextConventions every[] = {kPosix, kWindows};
  for (const std::string sequence : {"\\n", "\\\\", "\\N\t", "\\\r\n"}) {
    for (const std::string before : {"\t", "\n", "\r\n", "\r", "\""}) {
      for (std::size_t count : {1u, 3u, 6u}) {
        for (std::size_t at = 0; at < 80; ++at) {
          std::string input(160, 'x');
          std::size_t first = at;
          for (std::size_t k = 0; k < count && first >= 2 * before.size(); ++k) {
            first -= before.size() + (k == 0 ? 0 : 1);
            input.replace(first, before.size(), before);
          }
          input.replace(at, sequence.size(), sequence);
          for (TextConventions text : every) {
            const std::string want = read_escaped(input, text, {}, Path::reference);
            ASSERT_EQ(read_escaped(input, text, {}, GetParam()), want) << testing::PrintToString(input);
            ASSERT_EQ(read_escaped(input, text, {first}, GetParam()), want) << testing::PrintToString(input);
          }
        }
      }
    }
  }
}

// Each convention on its own, which the tests' build of the kernels holds
// (the program's holds its platform's pair): CR LF line ends with 0x1A as
// content, and the end mark with Posix line ends.
TEST_P(PathTest, EachConventionAlone) {
  const TextConventions alone[] = {{false, true}, {true, false}};
  for (const std::string special : {"\t", "\n", "\r", "\"", "\r\n", "\x1a", "\n\x1a"}) {
    for (std::size_t at = 0; at + special.size() <= 129; ++at) {
      std::string input(129, 'x');
      input.replace(at, special.size(), special);
      for (TextConventions text : alone) expect_as_reference(input, {at}, text);
    }
  }
  const char specials[] = {'\t', '\n', '\r', '"'};
  std::mt19937 rng(11);
  for (int round = 0; round < 400; ++round) {
    std::bernoulli_distribution is_special(round % 2 ? 0.5 : 0.05);
    std::string input(rng() % 700, ' ');
    for (char& c : input) c = is_special(rng) ? specials[rng() % 4] : 'a';
    if (!input.empty() && rng() % 2) input[rng() % input.size()] = '\x1a';
    for (TextConventions text : alone) expect_as_reference(input, {rng() % 300}, text);
  }
}

}  // namespace
