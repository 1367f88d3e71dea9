// The quoted and escaped readings: their rules as a table of cases against
// the reference, under every way of splitting the input into feeds; every
// path against the reference; and text without a reading's special byte read
// exactly as plain text.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "convert.h"
#include "feed_chunks.h"

namespace {

using namespace std::string_literals;
using tsv2csv::Path;
using tsv2csv::Reading;
using tsv2csv::TextConventions;
using tsv2csv::test::Fed;
using tsv2csv::test::kPosix;
using tsv2csv::test::kWindows;

Fed read(const std::string& input, Reading reading, TextConventions text, const std::vector<std::size_t>& chunks = {},
         Path path = Path::reference) {
  Fed r = tsv2csv::test::feed_chunks(input, text, path, chunks, tsv2csv::test::poison(), reading);
  EXPECT_TRUE(r.within_bounds);
  return r;
}

struct Case {
  std::string input, want;
  std::uint64_t text_after_quote_line = 0, open_quote_line = 0;
};

// On every path: the readings' own fast loops take short input too.
void expect_every_split(const Case& c, Reading reading, TextConventions text) {
  SCOPED_TRACE(testing::PrintToString(c.input));
  for (Path path : tsv2csv::test::supported_paths()) {
    auto expect = [&](const Fed& r, const std::string& how) {
      const std::string where = how + " on " + tsv2csv::test::path_name(path);
      EXPECT_EQ(r.out, c.want) << where;
      EXPECT_EQ(r.text_after_quote_line, c.text_after_quote_line) << where;
      EXPECT_EQ(r.open_quote_line, c.open_quote_line) << where;
    };
    expect(read(c.input, reading, text, {}, path), "whole");
    for (std::size_t cut = 0; cut <= c.input.size(); ++cut)
      expect(read(c.input, reading, text, {cut}, path), "split at " + std::to_string(cut));
    expect(read(c.input, reading, text, std::vector<std::size_t>(c.input.size(), 1), path), "byte at a time");
  }
}

TEST(Quoted, CaseTable) {
  const std::vector<Case> cases = {
      {"", ""},
      {"\"a\"\t\"b\"\n", "\"a\",\"b\"\n"},
      {"\"says \"\"hi\"\"\"", R"("says ""hi""")"},
      {"\"tab\there\"\tx", "\"tab\there\",\"x\""},
      {"\"l1\nl2\"\n3", "\"l1\nl2\"\n\"3\""},
      // A CR LF inside a quoted field is content; after it, a line end.
      {"\"l1\r\nl2\"\r\n", "\"l1\r\nl2\"\n"},
      {"\"\"\t\"\"\"\"", R"("","""")"},
      // An empty field without quotes is a NULL: nothing, not even quotes;
      // a quoted one is an empty string.  A record that is one empty field
      // (an empty line) is "", or it would read as no record.
      {"\t\"x\"\t", R"(,"x",)"},
      {"\"a\"\t\t\"\"\n", "\"a\",,\"\"\n"},
      {"a\t\n\tb\n\n\t\n", "\"a\",\n,\"b\"\n\"\"\n,\n"},
      {"a\t\r\n\t\r\t\r", "\"a\",\n,\"\r\",\"\r\""},
      {"\t\rx\t\r\r\n", ",\"\rx\",\"\r\"\n"},
      {"\n\r\n", "\"\"\n\"\"\n"},
      // Only a quote that begins a field opens one.
      {"12\" ruler\ta\"b\"", R"("12"" ruler","a""b""")"},
      {"x\r\"y\"", "\"x\r\"\"y\"\"\""},
      // Text after the closing quote is kept and reported.
      {"\"a\"b\tc", R"("ab","c")", 1},
      {"\"a\" \n", "\"a \"\n", 1},
      {"\"a\"\rb", "\"a\rb\"", 1},
      {"\"a\"\r", "\"a\r\"", 1},
      {"\"a\"\"\"x\"\"", R"("a""x""""")", 1},
      {"a\nb\n\"c\nd\ne\"x\n\"f\"g", "\"a\"\n\"b\"\n\"c\nd\nex\"\n\"fg\"", 5},
      {"\"a\n\"b\"\n", "\"a\nb\"\"\"\n", 2},
      // A quoted field left open is closed at the end and reported.
      {"\"", R"("")", 0, 1},
      {"a\t\"", R"("a","")", 0, 1},
      {"\"a\"\"", R"("a""")", 0, 1},
      {"x\n\n\"y\n\tz", "\"x\"\n\"\"\n\"y\n\tz\"", 0, 3},
      {"\"a\"b\n\"c", "\"ab\"\n\"c\"", 1, 2},
      // The marks come first, as in the plain reading.
      {"\xef\xbb\xbf\"a\"\t\"b\"", "\xef\xbb\xbf\"a\",\"b\""},
      {"\xff\xfe\"\0\t\0\n\0\"\0"s, "\xef\xbb\xbf\"\t\n\""},
      {"\xef\"a\"", "\"\xef\"\"a\"\"\""},
  };
  for (const Case& c : cases) expect_every_split(c, Reading::quoted, kPosix);
}

TEST(Quoted, WindowsConventions) {
  const std::vector<Case> cases = {
      // A line feed inside a cell stays one; record ends are CR LF.
      {"\"a\nb\"\n", "\"a\nb\"\r\n"},
      {"\"a\r\nb\"\r\n", "\"a\r\nb\"\r\n"},
      // The end mark ends the input inside a quoted field too.
      {"\"a\x1a\"b", R"("a")", 0, 1},
      {"\"a\"\x1a\"", R"("a")"},
      {"\"a\"\"\x1a", R"("a""")", 0, 1},
      {"\"a\"\r\x1a", "\"a\r\"", 1},
      {"\x1a\"", ""},
  };
  for (const Case& c : cases) expect_every_split(c, Reading::quoted, kWindows);
}

TEST(Escaped, CaseTable) {
  const std::vector<Case> cases = {
      {"", ""},
      {"a\\tb\\nc\\rd\\\\e", "\"a\tb\nc\rd\\e\""},
      {"\\0\\b\\f\\v", "\"\0\b\f\v\""s},
      // Any other backslash is itself.
      {"a\\q\\\"\\", R"("a\q\""\")"},
      // A backslash before a tab, line feed or CR itself makes it content.
      {"\\\t\\\n", "\"\t\n\""},
      {"a\\\tb\tl1\\\nl2\n", "\"a\tb\",\"l1\nl2\"\n"},
      {"\\\r\n", "\"\r\"\n"},
      {"x\\\r\\\r\n", "\"x\r\r\"\n"},
      // A field that is exactly \N is a NULL: nothing, not even quotes.
      // A record that is one NULL is "", or it would read as no record.
      {"\\N", R"("")"},
      {"\\N\n", "\"\"\n"},
      {"\\N\r\n\\N\t\\N\n", "\"\"\n,\n"},
      {"a\t\\N\r\n\\N", "\"a\",\n\"\""},
      {"a\t\\N\tb\n", "\"a\",,\"b\"\n"},
      {"a\t\\N", "\"a\","},
      {"\\N\t", ",\"\""},
      {"\t\\N\t\\N", R"("",,)"},
      // Anything else with \N in it is text.
      {"x\\N\t\\Nx\t\\\\N", R"("x\N","\Nx","\N")"},
      {"\\N\rx\t\\N\r", "\"\\N\rx\",\"\\N\r\""},
      {"\\N\r\r\n", "\"\\N\r\"\n"},
      {"\\N\\t", "\"\\N\t\""},
      // A trailing tab or an empty record, as in the plain reading.
      {"a\t\t\n\n", "\"a\",\"\",\"\"\n\"\"\n"},
      {"\xef\xbb\xbf\\N\ta", "\xef\xbb\xbf,\"a\""},
  };
  for (const Case& c : cases) expect_every_split(c, Reading::escaped, kPosix);
}

TEST(Escaped, WindowsConventions) {
  const std::vector<Case> cases = {
      {"a\\nb\n", "\"a\nb\"\r\n"}, {"\\N\n\\N\r\n", "\"\"\r\n\"\"\r\n"}, {"\\N\x1a", R"("")"}, {"a\t\\N\x1a", "\"a\","},
      {"a\\\x1a\\t", R"("a\")"},   {"\\N\r\x1a", "\"\\N\r\""},
  };
  for (const Case& c : cases) expect_every_split(c, Reading::escaped, kWindows);
}

// Random text from an alphabet of the bytes that matter to the readings.
std::string random_text(std::mt19937& rng, const std::string& alphabet, std::size_t max_len) {
  std::string s(rng() % max_len, ' ');
  for (char& c : s) c = alphabet[rng() % alphabet.size()];
  return s;
}

// The plain reading's output of text without quotes, with the empty fields
// that are not their record's only one (a "" beside a comma) as NULLs.
std::string with_nulls(const std::string& plain) {
  std::string out;
  for (std::size_t i = 0; i < plain.size(); ++i) {
    const bool empty = plain.compare(i, 2, "\"\"") == 0;
    if (empty && ((i > 0 && plain[i - 1] == ',') || (i + 2 < plain.size() && plain[i + 2] == ','))) {
      ++i;
      continue;
    }
    out += plain[i];
  }
  return out;
}

// Text without the reading's special byte is plain text, but that the quoted
// reading writes an empty field as a NULL.
TEST(Readings, TextWithoutTheirByteIsPlain) {
  std::mt19937 rng(7);
  for (int round = 0; round < 2000; ++round) {
    for (TextConventions text : {kPosix, kWindows}) {
      std::string input = random_text(rng, "\t\n\r\x1a\"Nab", 120);
      std::string plain = read(input, Reading::plain, text).out;
      EXPECT_EQ(read(input, Reading::escaped, text, {rng() % 50}).out, plain) << testing::PrintToString(input);
      input = random_text(rng, "\t\n\r\x1a\\Nab", 120);
      plain = read(input, Reading::plain, text).out;
      EXPECT_EQ(read(input, Reading::quoted, text, {rng() % 50}).out, with_nulls(plain))
          << testing::PrintToString(input);
    }
  }
}

}  // namespace

namespace tsv2csv {
void PrintTo(Path path, std::ostream* os) { *os << test::path_name(path); }
}  // namespace tsv2csv

namespace {

// Every vector path against the reference, under every pair of conventions.
class ReadingPathTest : public testing::TestWithParam<Path> {
 protected:
  void SetUp() override {
    if (!tsv2csv::path_supported(GetParam())) GTEST_SKIP() << "not supported by this build or CPU";
  }
  void expect_as_reference(const std::string& input, Reading reading, const std::vector<std::size_t>& chunks) {
    for (TextConventions text : {kPosix, kWindows, TextConventions{true, false}, TextConventions{false, true}}) {
      Fed want = read(input, reading, text);
      Fed got = read(input, reading, text, chunks, GetParam());
      ASSERT_EQ(got.out, want.out) << testing::PrintToString(input) << " in chunks " << testing::PrintToString(chunks)
                                   << " ctrl-z " << text.ctrl_z_ends_input << " crlf " << text.crlf_line_ends;
      ASSERT_EQ(got.text_after_quote_line, want.text_after_quote_line);
      ASSERT_EQ(got.open_quote_line, want.open_quote_line);
    }
  }
};

INSTANTIATE_TEST_SUITE_P(Kernels, ReadingPathTest, testing::ValuesIn(tsv2csv::test::vector_paths()),
                         [](const testing::TestParamInfo<Path>& param) {
                           return tsv2csv::test::path_name(param.param);
                         });

// Records as producers write them: every field quoted, some quoted, or
// escaped; with the cells that need quoting or escapes at every density.
std::string records(std::mt19937& rng, Reading reading, double all_quoted, std::size_t fields) {
  static const std::vector<std::string> cells = {"plain",     "",       "Acme, Inc.", "says \"hi\"",
                                                 "tab\there", "l1\nl2", "cr\rmid",    "back\\slash",
                                                 "\"",        "007",    "x\r\ny",     "\x1a"};
  std::string out;
  std::uniform_real_distribution<double> u;
  for (std::size_t f = 0; f < fields; ++f) {
    const std::string& cell = cells[rng() % cells.size()];
    bool quote = u(rng) < all_quoted;
    if (reading == Reading::escaped) {
      if (rng() % 8 == 0) {
        out += "\\N";
      } else {
        for (char c : cell) {
          if (c == '\t')
            out += "\\t";
          else if (c == '\n')
            out += "\\n";
          else if (c == '\r')
            out += "\\r";
          else if (c == '\\')
            out += "\\\\";
          else
            out += c;
        }
      }
    } else if (quote || cell.find_first_of("\t\n\r\"") != std::string::npos) {
      out += '"';
      for (char c : cell) out += c == '"' ? "\"\"" : std::string(1, c);
      out += '"';
    } else {
      out += cell;
    }
    out += rng() % 5 == 0 ? (rng() % 2 ? "\r\n" : "\n") : "\t";
  }
  return out;
}

TEST_P(ReadingPathTest, RecordsAsProducersWriteThem) {
  std::mt19937 rng(99);
  for (Reading reading : {Reading::quoted, Reading::escaped}) {
    for (double all_quoted : {0.0, 0.3, 0.9, 1.0}) {
      for (int round = 0; round < 60; ++round) {
        std::string input = records(rng, reading, all_quoted, rng() % 120);
        if (rng() % 3 == 0) input.erase(rng() % (input.size() + 1), 1);  // a record cut anywhere
        if (rng() % 4 == 0) input.insert(rng() % (input.size() + 1), 1, "\"\\\r\x1a"[rng() % 4]);
        expect_as_reference(input, reading, {rng() % (input.size() + 1)});
      }
    }
  }
}

TEST_P(ReadingPathTest, RandomBytesOfEveryDensity) {
  std::mt19937 rng(5);
  for (const std::string alphabet : {"\t\n\r\"\\Nabc\x1a", "\"\"\"\t\n\ra", "\\\\\\N\t\na\r", "abcdefgh\"\t"}) {
    for (int round = 0; round < 300; ++round) {
      std::string input = random_text(rng, alphabet, 600);
      std::vector<std::size_t> chunks(rng() % 4);
      for (std::size_t& n : chunks) n = rng() % 2 ? rng() % 8 : rng() % 300;
      for (Reading reading : {Reading::quoted, Reading::escaped}) expect_as_reference(input, reading, chunks);
    }
  }
}

// A quoted field left open after text every field of which is quoted: the
// line it opened on, not that of a doubled quote in it.
TEST_P(ReadingPathTest, LineOfAFieldLeftOpen) {
  std::string records;
  for (int k = 0; k < 20; ++k) records += "\"a\"\t\"b\"\n";
  for (const std::string& input : {"\"" +
                                       [] {
                                         std::string s;
                                         for (int k = 0; k < 60; ++k) s += "\"\"\n";
                                         return s;
                                       }(),
                                   records + "\"x\"\"\n\"\"\n\"\"\n\"\"" + std::string(200, 'y')}) {
    for (std::size_t cut : {std::size_t{0}, input.size() / 2}) expect_as_reference(input, Reading::quoted, {cut});
  }
}

// A quote or backslash at every position around the vector widths.
TEST_P(ReadingPathTest, SpecialBytesAtEveryPosition) {
  for (const std::string special : {"\"", "\"\"", "\t\"", "\"\t", "\n\"", "\"\r\n", "\\", "\\N", "\t\\N\t", "\x1a",
                                    "\t\t", "\n\t", "\t\r\n", "\t\t\t", "\n\n"}) {
    for (std::size_t len : {64u, 96u, 129u}) {
      for (std::size_t at = 0; at + special.size() <= len; ++at) {
        std::string input(len, 'x');
        for (std::size_t k = 7; k < len; k += 11) input[k] = '\t';
        input.replace(at, special.size(), special);
        for (Reading reading : {Reading::quoted, Reading::escaped}) {
          expect_as_reference(input, reading, {});
          expect_as_reference(input, reading, {at});
        }
      }
    }
  }
}

}  // namespace
