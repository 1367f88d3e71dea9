// What the first bytes of the input decide: a UTF-8 signature kept before the
// first quote, and UTF-16 in either byte order converted as the UTF-8 text it
// stands for, with its signature.  Every case under every way of splitting the
// input and on every path.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "convert.h"
#include "feed_chunks.h"

namespace {

using namespace std::string_literals;
using tsv2csv::Converter;
using tsv2csv::Path;
using tsv2csv::path_name;
using tsv2csv::TextConventions;

using tsv2csv::test::kPosix;
using tsv2csv::test::kWindows;
using tsv2csv::test::supported_paths;

struct Result {
  std::string out;
  bool half_unit, unpaired;
};

Result convert(const std::string& input, TextConventions text, Path path, const std::vector<std::size_t>& chunks) {
  tsv2csv::test::Fed r = tsv2csv::test::feed_chunks(input, text, path, chunks, tsv2csv::test::poison());
  EXPECT_TRUE(r.within_bounds);
  return {r.out, r.half_unit, r.unpaired_surrogate};
}

// Whole, split in two at every point, and one byte at a time, on every path.
void expect_every_split(const std::string& input, const std::string& want, TextConventions text, bool half_unit = false,
                        bool unpaired = false) {
  SCOPED_TRACE(testing::PrintToString(input));
  for (Path path : supported_paths()) {
    SCOPED_TRACE(static_cast<int>(path));
    std::vector<std::vector<std::size_t>> splits = {{}, std::vector<std::size_t>(input.size(), 1)};
    for (std::size_t cut = 0; cut <= input.size(); ++cut) splits.push_back({cut});
    for (const auto& chunks : splits) {
      Result r = convert(input, text, path, chunks);
      EXPECT_EQ(r.out, want) << "chunks " << testing::PrintToString(chunks);
      EXPECT_EQ(r.half_unit, half_unit);
      EXPECT_EQ(r.unpaired, unpaired);
    }
  }
}

// The reference output with LFs written as CR LF, for the Windows conventions.
std::string crlf(const std::string& s) {
  std::string out;
  for (char c : s) out += c == '\n' ? "\r\n"s : std::string(1, c);
  return out;
}

const std::string kBom = "\xef\xbb\xbf";

TEST(Utf8Signature, CaseTable) {
  struct Case {
    std::string input, want;
  };
  const Case cases[] = {
      {kBom + "id\tname\n", kBom + "\"id\",\"name\"\n"},
      {kBom, kBom},
      {kBom + "\n", kBom + "\"\"\n"},
      {kBom + "\r\n", kBom + "\"\"\n"},
      {kBom + "\"", kBom + R"("""")"},
      {kBom + "\t", kBom + R"("","")"},
      {kBom + kBom + "a", kBom + "\"" + kBom + "a\""},
      // Only the three bytes at the very start are a signature.
      {"a" + kBom, "\"a" + kBom + "\""},
      {"\n" + kBom + "\n", "\"\"\n\"" + kBom + "\"\n"},
      {"\xef", "\"\xef\""},
      {"\xef\xbb", "\"\xef\xbb\""},
      {"\xef\xbb\n", "\"\xef\xbb\"\n"},
      {"\xef\xbb\r\n", "\"\xef\xbb\"\n"},
      {"\xef\xbb\r", "\"\xef\xbb\r\""},
      {"\xef\xbf\xbb", "\"\xef\xbf\xbb\""},
      {"\xef\t\"", "\"\xef\",\"\"\"\""},
      {"\xbb\xbf", "\"\xbb\xbf\""},
      // Bytes that begin like a UTF-16 mark but are none.
      {"\xff", "\"\xff\""},
      {"\xfe", "\"\xfe\""},
      {"\xff\xff\xfe", "\"\xff\xff\xfe\""},
      {"\xfe\xfe\xff", "\"\xfe\xfe\xff\""},
      {"\xff\n\xfe", "\"\xff\"\n\"\xfe\""},
      {"a\xff\xfe", "\"a\xff\xfe\""},
      {"\n\xfe\xff", "\"\"\n\"\xfe\xff\""},
      // A UTF-16 mark after the signature is content.
      {kBom + "\xff\xfe" + "a", kBom + "\"\xff\xfe" + "a\""},
  };
  for (const Case& c : cases) {
    expect_every_split(c.input, c.want, kPosix);
    expect_every_split(c.input, crlf(c.want), kWindows);
  }
}

TEST(Utf8Signature, EndMarkAfterTheStart) {
  const std::pair<std::string, std::string> cases[] = {
      {kBom + "\x1a" + "a\n", kBom},    {kBom + "a\x1a\n", kBom + "\"a\""}, {"\xef\x1a\n", "\"\xef\""},
      {"\xef\xbb\x1a", "\"\xef\xbb\""}, {"\xff\x1a", "\"\xff\""},           {"\x1a" + kBom, ""},
  };
  for (const auto& [input, want] : cases) expect_every_split(input, want, kWindows);
}

// Long enough for the kernels, the signature split from the rest anywhere:
// every path gives the reference's bytes.
TEST(Utf8Signature, KernelsAfterTheSignature) {
  std::string body;
  for (int k = 0; k < 12; ++k) body += "field\t\"q\"\r\n" + std::string(static_cast<std::size_t>(k), 'x') + "\t";
  for (const std::string& start : {kBom, "\xef\xbb"s, "\xef"s, "\xff"s, ""s}) {
    for (TextConventions text : {kPosix, kWindows}) {
      const std::string input = start + body;
      const std::string want = convert(input, text, Path::reference, {}).out;
      ASSERT_EQ(want.compare(0, 1 + start.size(), start == kBom ? kBom + "\"" : "\"" + start), 0);
      for (Path path : supported_paths())
        for (std::size_t cut = 0; cut <= input.size(); ++cut)
          ASSERT_EQ(convert(input, text, path, {cut}).out, want) << static_cast<int>(path) << " cut " << cut;
    }
  }
}

// UTF-16: cases written as code units, encoded in each byte order, and the
// UTF-8 text each stands for.  The output must be that of the UTF-8 text with
// its signature.
std::string encode(const std::u16string& units, bool big_endian) {
  std::string out;
  for (char16_t u : units) {
    char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xff);
    out += big_endian ? std::string{hi, lo} : std::string{lo, hi};
  }
  return out;
}

std::string mark(bool big_endian) { return big_endian ? "\xfe\xff" : "\xff\xfe"; }

const std::string kReplacement = "\xef\xbf\xbd";

struct Utf16Case {
  std::u16string input;
  std::string utf8;
  bool unpaired = false;
  bool unpaired_windows = false;  // under the Windows conventions, where input after 0x001A is ignored
};

const std::vector<Utf16Case>& utf16_cases() {
  static const std::vector<Utf16Case> cases = {
      {u"", ""},
      {u"a", "a"},
      {u"id\tname\n7\tx\n", "id\tname\n7\tx\n"},
      {u"\t\n\r\n\r\"\",", "\t\n\r\n\r\"\","},
      // Units whose bytes are tab, LF, CR, Ctrl-Z or quote are characters.
      {u"\u0a09\u090a\u0d0d\u0d0a\u041a\u1a1a\u220a\u2222\u0922\u2209\n",
       u8"\u0a09\u090a\u0d0d\u0d0a\u041a\u1a1a\u220a\u2222\u0922\u2209\n"},
      {u"\u041a\u043e\u0442\t\u6771\u4eac\n", u8"\u041a\u043e\u0442\t\u6771\u4eac\n"},
      // Where UTF-8 grows a byte, a second mark, noncharacters, NUL.
      {u"\u007f\u0080\u07ff\u0800\ud7ff\ue000\uffff", u8"\u007f\u0080\u07ff\u0800\ud7ff\ue000\uffff"},
      {u"\ufeff\ufffe\t", u8"\ufeff\ufffe\t"},
      {std::u16string(u"\0a\0", 3), std::string("\0a\0", 3)},
      // Surrogate pairs, and halves without their other half.
      {u"\U0001F600\t\U0010FFFF\U00010000", u8"\U0001F600\t\U0010FFFF\U00010000"},
      {u"\xd800\t", kReplacement + "\t", true, true},
      {u"a\xdc00"
       u"b",
       "a" + kReplacement + "b", true, true},
      {u"a\xd83d", "a" + kReplacement, true, true},
      {u"\xd83d\xd83d\xde00", kReplacement + u8"\U0001F600", true, true},
      {u"\xde00\xd83d", kReplacement + kReplacement, true, true},
      {u"\xd83d\n\xde00", kReplacement + "\n" + kReplacement, true, true},
      // 0x001A ends the input where its UTF-8 byte would; 0x1A00 does not.
      {u"a\x1a\tb\n", "a\x1a\tb\n"},
      {u"\x1a\u1a00", u8"\x1a\u1a00"},
      {u"a\xd83d\x1a"
       u"b",
       "a" + kReplacement + "\x1a" + "b", true, true},
      {u"a\x1a\xd83d", "a\x1a" + kReplacement, true, false},
  };
  return cases;
}

TEST(Utf16, CaseTable) {
  for (bool be : {false, true}) {
    for (const Utf16Case& c : utf16_cases()) {
      for (TextConventions text : {kPosix, kWindows}) {
        const std::string want = convert(kBom + c.utf8, text, Path::reference, {}).out;
        const bool unpaired = text.ctrl_z_ends_input ? c.unpaired_windows : c.unpaired;
        expect_every_split(mark(be) + encode(c.input, be), want, text, false, unpaired);
        // An odd byte at the end is half a unit: written as U+FFFD.
        if (text.ctrl_z_ends_input && c.utf8.find('\x1a') != std::string::npos) continue;
        const std::string with_half = convert(kBom + c.utf8 + kReplacement, text, Path::reference, {}).out;
        expect_every_split(mark(be) + encode(c.input, be) + "\n", with_half, text, true, unpaired);
      }
    }
  }
}

TEST(Utf16, MarkAlone) {
  for (bool be : {false, true}) {
    for (TextConventions text : {kPosix, kWindows}) {
      expect_every_split(mark(be), kBom, text);
      expect_every_split(mark(be) + "x", kBom + "\"" + kReplacement + "\"", text, true);
    }
  }
  // After the end mark nothing is read, not even half a unit.
  expect_every_split(mark(false) + encode(u"a\x1a", false) + "\n", kBom + "\"a\"", kWindows);
}

// An independent transcoder for the random inputs below.
std::string to_utf8(const std::u16string& units) {
  std::string out;
  auto put = [&out](char32_t c) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += {static_cast<char>(0xc0 | c >> 6), static_cast<char>(0x80 | (c & 0x3f))};
    } else if (c < 0x10000) {
      out += {static_cast<char>(0xe0 | c >> 12), static_cast<char>(0x80 | (c >> 6 & 0x3f)),
              static_cast<char>(0x80 | (c & 0x3f))};
    } else {
      out += {static_cast<char>(0xf0 | c >> 18), static_cast<char>(0x80 | (c >> 12 & 0x3f)),
              static_cast<char>(0x80 | (c >> 6 & 0x3f)), static_cast<char>(0x80 | (c & 0x3f))};
    }
  };
  for (std::size_t k = 0; k < units.size(); ++k) {
    const char16_t u = units[k];
    const bool high = u >= 0xd800 && u < 0xdc00;
    if (high && k + 1 < units.size() && units[k + 1] >= 0xdc00 && units[k + 1] < 0xe000) {
      put(0x10000 + ((char32_t{u} - 0xd800) << 10) + (units[++k] - 0xdc00));
    } else {
      put(u >= 0xd800 && u < 0xe000 ? 0xfffd : u);
    }
  }
  return out;
}

// The vector kernels take windows of up to 128 units, and vectors of 8 or 16
// in each: every class of unit at every position of two windows and the
// vectors after them, amid text of each width; whole and fed in two with the
// cut inside the unit or after it (between a pair's halves); and followed by
// an odd byte, or by a lone surrogate that counts only where no end mark came
// before it.  Every path gives the reference's bytes and flags, and the
// reference those of the UTF-8 text.
TEST(Utf16, EveryClassAtEveryPositionOfAWindow) {
  const std::u16string classes[] = {u"a",      u"\u00e9",     u"\u6771", u"\U0001F600",  u"\xd83d",
                                    u"\xde00", u"\xd83d\x1a", u"\x1a",   u"\u07ff\u0800"};
  constexpr std::size_t kLength = 2 * 128 + 40;
  for (bool be : {false, true}) {
    const std::string lone_low = encode(u"\xdc00", be);
    for (TextConventions text : {kPosix, kWindows}) {
      for (char16_t fill : {u'x', u'\u00e9', u'\u6771'}) {
        for (const std::u16string& unit : classes) {
          for (std::size_t at = 0; at + unit.size() <= kLength; ++at) {
            std::u16string units(kLength, fill);
            units.replace(at, unit.size(), unit);
            const std::string input = mark(be) + encode(units, be);
            ASSERT_EQ(convert(input, text, Path::reference, {}).out,
                      convert(kBom + to_utf8(units), text, Path::reference, {}).out);
            for (const std::string& tail : {""s, "\n"s, lone_low}) {
              for (std::size_t cut : {std::size_t{0}, 2 + 2 * at + 1, 2 + 2 * at + 2}) {
                const std::vector<std::size_t> chunks = cut == 0 ? std::vector<std::size_t>{} : std::vector{cut};
                const Result want = convert(input + tail, text, Path::reference, chunks);
                for (Path path : supported_paths(false)) {
                  const Result r = convert(input + tail, text, path, chunks);
                  auto where = [&] { return testing::PrintToString(input + tail) + " on " + path_name(path); };
                  ASSERT_EQ(r.out, want.out) << where() << " cut " << cut;
                  ASSERT_EQ(r.half_unit, want.half_unit) << where();
                  ASSERT_EQ(r.unpaired, want.unpaired) << where();
                }
              }
            }
          }
        }
      }
    }
  }
}

// Units of every class at every position around the vector blocks, and random
// text of every density: every path gives the bytes of the UTF-8 text.
TEST(Utf16, FastPathsMatchUtf8) {
  const std::u16string specials[] = {u"\t",     u"\n",         u"\r",     u"\"",     u"\x1a", u"\u00e9",
                                     u"\u6771", u"\U0001F600", u"\xd800", u"\xdc00", u"\r\n", u"\xd83d\x1a"};
  const char16_t plain[] = {u'a',   u',',   0,      0x0a09, 0x220a, 0x041a, 0x007f, 0x0080, 0x07ff,
                            0x0800, 0xffff, 0xe000, 0xd83d, 0xde00, 0x6771, u'\t',  u'\n',  u'"'};
  std::vector<std::u16string> inputs;
  for (const std::u16string& s : specials) {
    for (char16_t fill : {u'x', u'\u00e9', u'\u6771'}) {
      for (std::size_t at = 0; at + s.size() <= 70; ++at) {
        std::u16string units(70, fill);
        units.replace(at, s.size(), s);
        inputs.push_back(units);
      }
    }
  }
  std::mt19937 rng(16);
  for (double density : {0.0, 0.05, 0.2, 0.5, 1.0}) {
    std::bernoulli_distribution is_other(density);
    for (int round = 0; round < 150; ++round) {
      std::u16string units(rng() % 300, u' ');
      for (char16_t& u : units) u = is_other(rng) ? plain[rng() % 18] : u"az"[rng() % 2];
      inputs.push_back(units);
    }
  }
  for (bool be : {false, true}) {
    for (TextConventions text : {kPosix, kWindows}) {
      for (const std::u16string& units : inputs) {
        const std::string input = mark(be) + encode(units, be);
        const std::string want = convert(kBom + to_utf8(units), text, Path::reference, {}).out;
        std::vector<std::size_t> chunks(rng() % 4);
        for (std::size_t& n : chunks) n = rng() % 2 ? rng() % 8 : rng() % 200;
        for (Path path : supported_paths()) {
          ASSERT_EQ(convert(input, text, path, chunks).out, want)
              << static_cast<int>(path) << " " << testing::PrintToString(input) << " in chunks "
              << testing::PrintToString(chunks);
          ASSERT_EQ(convert(input, text, path, {}).out, want);
        }
      }
    }
  }
}

}  // namespace
