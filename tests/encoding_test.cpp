// What the first bytes of the input decide: a UTF-8 signature kept before the
// first quote, and UTF-16 in either byte order converted unit by unit.  Every
// case under every way of splitting the input and on every path.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "convert.h"

namespace {

using namespace std::string_literals;
using tsv2csv::Converter;
using tsv2csv::Path;
using tsv2csv::TextConventions;

const TextConventions kPosix{};
const TextConventions kWindows{true, true};

std::vector<Path> supported_paths() {
  std::vector<Path> paths;
  for (Path p : {Path::reference, Path::sse2, Path::ssse3, Path::avx2, Path::neon})
    if (tsv2csv::path_supported(p)) paths.push_back(p);
  return paths;
}

struct Result {
  std::string out;
  bool half_unit;
};

// Feeds input in chunks of the given sizes (the rest in one last chunk), each
// followed by bytes that must never be read.
Result convert(const std::string& input, TextConventions text, Path path, const std::vector<std::size_t>& chunks) {
  Converter conv(text, path);
  Result r{};
  std::vector<unsigned char> chunk, buf;
  std::size_t pos = 0;
  auto feed = [&](std::size_t n) {
    chunk.assign(input.begin() + static_cast<std::ptrdiff_t>(pos),
                 input.begin() + static_cast<std::ptrdiff_t>(pos + n));
    const unsigned char poison[] = {'\t', 0, '\n', 0, '"', 0x1a, '\r', 0};
    for (int k = 0; k < 64; ++k) chunk.push_back(poison[k % 8]);
    buf.assign(Converter::max_output(n), 0);
    std::size_t len = conv.feed(chunk.data(), n, buf.data());
    EXPECT_LE(len, Converter::max_output(n));
    r.out.append(reinterpret_cast<char*>(buf.data()), len);
    pos += n;
  };
  for (std::size_t n : chunks) feed(std::min(n, input.size() - pos));
  feed(input.size() - pos);
  buf.assign(Converter::max_output(0), 0);
  r.out.append(reinterpret_cast<char*>(buf.data()), conv.finish(buf.data()));
  r.half_unit = conv.ended_with_half_unit();
  return r;
}

// Whole, split in two at every point, and one byte at a time, on every path.
void expect_every_split(const std::string& input, const std::string& want, TextConventions text,
                        bool half_unit = false) {
  SCOPED_TRACE(testing::PrintToString(input));
  for (Path path : supported_paths()) {
    SCOPED_TRACE(static_cast<int>(path));
    std::vector<std::vector<std::size_t>> splits = {{}, std::vector<std::size_t>(input.size(), 1)};
    for (std::size_t cut = 0; cut <= input.size(); ++cut) splits.push_back({cut});
    for (const auto& chunks : splits) {
      Result r = convert(input, text, path, chunks);
      EXPECT_EQ(r.out, want) << "chunks " << testing::PrintToString(chunks);
      EXPECT_EQ(r.half_unit, half_unit);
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

// UTF-16: cases written as code units, encoded in each byte order.
std::string encode(const std::u16string& units, bool big_endian) {
  std::string out;
  for (char16_t u : units) {
    char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xff);
    out += big_endian ? std::string{hi, lo} : std::string{lo, hi};
  }
  return out;
}

std::u16string crlf(const std::u16string& s) {
  std::u16string out;
  for (char16_t c : s) out += c == u'\n' ? u"\r\n" : std::u16string(1, c);
  return out;
}

struct Utf16Case {
  std::u16string input, want;
  std::u16string windows_want = u"?";  // "?": want with CR LF line ends
};

const std::vector<Utf16Case>& utf16_cases() {
  static const std::vector<Utf16Case> cases = {
      {u"", u""},
      {u"a", u"\"a\""},
      {u"id\tname\n7\tx\n", u"\"id\",\"name\"\n\"7\",\"x\"\n"},
      {u"\t", u"\"\",\"\""},
      {u"\n", u"\"\"\n"},
      {u"a\r\nb\r\n", u"\"a\"\n\"b\"\n"},
      {u"a\rb\r", u"\"a\rb\r\""},
      {u"\r\r\n\r", u"\"\r\"\n\"\r\""},
      {u"x\"y\"", u"\"x\"\"y\"\"\""},
      {u"1,5", u"\"1,5\""},
      // Units whose bytes are tab, LF, CR, Ctrl-Z or quote are content.
      {u"\u0a09\u090a\u0d0d\u0d0a\u041a\u1a1a\u220a\u2222\u0922\u2209\n",
       u"\"\u0a09\u090a\u0d0d\u0d0a\u041a\u1a1a\u220a\u2222\u0922\u2209\"\n"},
      {u"\u041a\u043e\u0442\t\u0418\u041a\n", u"\"\u041a\u043e\u0442\",\"\u0418\u041a\"\n"},
      // NUL, a surrogate pair, lone surrogates, a second mark, noncharacters.
      {std::u16string(u"\0a\0", 3), std::u16string(u"\"\0a\0\"", 5)},
      {u"\U0001F600\t\xd800\xdc00\xdbff", u"\"\U0001F600\",\"\xd800\xdc00\xdbff\""},
      {u"\ufeff\ufffe\uffff", u"\"\ufeff\ufffe\uffff\""},
      // The end-of-file mark is the unit 0x001A, only under the Windows conventions.
      {u"a\x1a\tb\n", u"\"a\x1a\",\"b\"\n", u"\"a\""},
      {u"\x1a", u"\"\x1a\"", u""},
      {u"a\n\x1a", u"\"a\"\n\"\x1a\"", u"\"a\"\r\n"},
      {u"a\r\x1a\n", u"\"a\r\x1a\"\n", u"\"a\r\""},
  };
  return cases;
}

TEST(Utf16, CaseTable) {
  for (bool be : {false, true}) {
    const std::string mark = be ? "\xfe\xff" : "\xff\xfe";
    for (const Utf16Case& c : utf16_cases()) {
      const std::u16string windows = c.windows_want == u"?" ? crlf(c.want) : c.windows_want;
      expect_every_split(mark + encode(c.input, be), mark + encode(c.want, be), kPosix);
      expect_every_split(mark + encode(c.input, be), mark + encode(windows, be), kWindows);
    }
  }
}

// An odd byte at the end is written as U+FFFD and the record is closed.
TEST(Utf16, HalfUnitAtTheEnd) {
  struct Case {
    std::u16string input, want;
    bool half_unit;
  };
  const Case cases[] = {
      {u"", u"\"\ufffd\"", true},       {u"a", u"\"a\ufffd\"", true},        {u"a\n", u"\"a\"\n\"\ufffd\"", true},
      {u"a\r", u"\"a\r\ufffd\"", true}, {u"a\t", u"\"a\",\"\ufffd\"", true},
  };
  for (bool be : {false, true}) {
    const std::string mark = be ? "\xfe\xff" : "\xff\xfe";
    for (const Case& c : cases) {
      for (TextConventions text : {kPosix, kWindows}) {
        const std::u16string want = text.crlf_line_ends ? crlf(c.want) : c.want;
        expect_every_split(mark + encode(c.input, be) + "\n", mark + encode(want, be), text, c.half_unit);
      }
    }
    // After the end-of-file mark nothing is read, not even half a unit.
    expect_every_split(mark + encode(u"a\x1a", be) + "\n", mark + encode(u"\"a\"", be), kWindows, false);
  }
}

// Special units at every position in a long run of ordinary ones, the case
// table repeated, and random text of every density: every path gives the
// reference's bytes.
TEST(Utf16, FastPathMatchesReference) {
  const char16_t specials[] = {u'\t', u'\n', u'\r', u'"', 0x1a, 0x0b, 0x0f, 0x08};
  const char16_t plain[] = {u'a', u',', 0, 0x0a09, 0x220a, 0x041a, 0xd83d, 0x0007, 0x0010, 0x0021, 0x0023, 0x8000};
  std::vector<std::u16string> inputs;
  for (char16_t s : specials) {
    for (std::size_t at = 0; at < 40; ++at) {
      std::u16string units(80, u'x');
      units[at] = s;
      inputs.push_back(units);
      units[at + 1] = u'\n';
      inputs.push_back(units);
    }
  }
  for (const Utf16Case& c : utf16_cases()) {
    std::u16string units;
    while (!c.input.empty() && units.size() < 100) units += c.input;
    inputs.push_back(units);
  }
  std::mt19937 rng(16);
  for (double density : {0.0, 0.05, 0.2, 0.5, 1.0}) {
    std::bernoulli_distribution is_special(density);
    for (int round = 0; round < 100; ++round) {
      std::u16string units(rng() % 300, u' ');
      for (char16_t& u : units) u = is_special(rng) ? specials[rng() % 8] : plain[rng() % 12];
      inputs.push_back(units);
    }
  }
  for (bool be : {false, true}) {
    for (TextConventions text : {kPosix, kWindows}) {
      for (const std::u16string& units : inputs) {
        const std::string input = (be ? "\xfe\xff" : "\xff\xfe") + encode(units, be);
        const std::string want = convert(input, text, Path::reference, {}).out;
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
