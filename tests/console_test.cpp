// The console as text, over scripted console calls: bytes shown as UTF-8
// where they are UTF-8 and as the ANSI code page elsewhere, however the
// writes cut them; typed UTF-16 handed on as UTF-8, however the reads cut it;
// Ctrl-Z at the start of a line as the end of the input.
#include "console_text.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <deque>
#include <string>
#include <vector>

using tsv2csv::console::kUnits;
using tsv2csv::console::Reader;
using tsv2csv::console::Writer;

namespace {

// The console: what was shown, and the text of every write asked of it.
std::u16string shown;
std::vector<std::u16string> writes;
// What the next console writes do: a count caps how many units it takes,
// -1 fails with err.  Writes beyond the script take everything.
struct Step {
  long count;
  int err = 0;
};
std::deque<Step> write_script;
bool code_page_fails = false;

// The next console reads: each string is what reads give, at most the units
// asked for at a time; an empty string, or the end of the script, is the end
// of input (a read of 0 units); u"\xFFFF" is a read that fails with
// read_errno.
std::deque<std::u16string> read_script;
int read_errno = 0;
int reads = 0;

class Console : public testing::Test {
 protected:
  void SetUp() override {
    shown.clear();
    writes.clear();
    write_script.clear();
    code_page_fails = false;
    read_script.clear();
    read_errno = 0;
    reads = 0;
  }
};

std::basic_string<unsigned char> bytes(const std::string& s) { return {s.begin(), s.end()}; }

// Everything the writer shows of text written in the pieces that cuts gives
// (cut positions, ascending), then finished.
std::u16string show(const std::string& text, const std::vector<std::size_t>& cuts) {
  shown.clear();
  Writer w;
  std::size_t at = 0;
  auto b = bytes(text);
  for (std::size_t i = 0; i <= cuts.size(); ++i) {
    std::size_t end = i < cuts.size() ? cuts[i] : b.size();
    if (end > at) {
      EXPECT_EQ(w.write(b.data() + at, end - at), static_cast<long>(end - at));
    }
    at = end;
  }
  EXPECT_EQ(w.finish(), 0);
  return shown;
}

// (UTF-8 text, Windows-1252 text and mixes of the two, what the console
// shows; the code page is the tests' Windows-1252.)
const struct {
  std::string bytes;
  std::u16string text;
} kShown[] = {
    {"\"1\",\"Zo\xC3\xAB \xE6\x9D\xB1\"\r\n", u"\"1\",\"Zoë 東\"\r\n"},
    {"\"2\",\"caf\xE9\"\r\n", u"\"2\",\"café\"\r\n"},  // a Windows-1252 export
    {"\xF0\x9F\x98\x80|\xF4\x8F\xBF\xBF", u"\U0001F600|\U0010FFFF"},  // surrogate pairs
    {"\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80", u"\u0080\u07FF\u0800\uFFFF\U00010000"},
    {"\x80\x8A\x99\xFF", u"€Š™ÿ"},               // continuation bytes alone
    {"\xC0\xAF\xC1\xBF", u"À¯Á¿"},                 // overlong forms
    {"\xE0\x9F\xBF", u"à\u0178¿"},                 // overlong three-byte form
    {"\xED\xA0\x80", u"í\u00A0€"},                  // a surrogate
    {"\xF4\x90\x80\x80\xF5\x80", u"ô\u0090€€õ€"},  // past U+10FFFF
    {"\xE6\x9D\"", u"æ\u009D\""},                   // a sequence cut short
    {"\xC3\xC3\xAB", u"Ãë"},                        // a lead byte, then a sequence
    {"caf\xE9", u"café"},                           // cut short by the end
    {"\xF0\x9F\x98", u"ð\u0178\u02DC"},
    {std::string("a\tb\0c", 5), std::u16string(u"a\tb\0c", 5)},
};

TEST_F(Console, ShowsTextWrittenWholeOrCutAnywhere) {
  for (const auto& c : kShown) {
    const std::string& text = c.bytes;
    SCOPED_TRACE(testing::PrintToString(text));
    EXPECT_EQ(show(text, {}), c.text);
    for (std::size_t cut = 1; cut < text.size(); ++cut) EXPECT_EQ(show(text, {cut}), c.text) << "cut at " << cut;
    for (std::size_t a = 1; a < text.size(); ++a)
      for (std::size_t b = a + 1; b < text.size(); ++b) EXPECT_EQ(show(text, {a, b}), c.text) << "cut at " << a << ", " << b;
    std::vector<std::size_t> every;
    for (std::size_t i = 1; i < text.size(); ++i) every.push_back(i);
    EXPECT_EQ(show(text, every), c.text) << "byte by byte";
  }
}

TEST_F(Console, HoldsOnlyWhatTheNextWriteMayComplete) {
  Writer w;
  auto write = [&](const std::string& s) { return w.write(bytes(s).data(), s.size()); };
  write("\"x\",\"Zo\xC3");
  EXPECT_EQ(shown, u"\"x\",\"Zo");
  write("\xAB\"\r\n");  // a line out whole as soon as it is written
  EXPECT_EQ(shown, u"\"x\",\"Zoë\"\r\n");
  write("\xF0\x9F");
  write("\x98");
  EXPECT_EQ(shown, u"\"x\",\"Zoë\"\r\n");
  write("\x80\xE9");
  EXPECT_EQ(shown, u"\"x\",\"Zoë\"\r\n\U0001F600");
  EXPECT_EQ(w.finish(), 0);  // the end: the held byte as the code page has it
  EXPECT_EQ(shown, u"\"x\",\"Zoë\"\r\n\U0001F600é");
  EXPECT_EQ(w.finish(), 0);  // nothing left
  EXPECT_EQ(shown, u"\"x\",\"Zoë\"\r\n\U0001F600é");
}

TEST_F(Console, WritesLongTextInPiecesThatKeepPairsWhole) {
  // Four-byte characters from an odd offset, so that some fall on the edge of
  // a piece, then a run of Windows-1252 longer than a piece.
  std::string text = "a";
  std::u16string want = u"a";
  for (int i = 0; i < 6000; ++i) text += "\xF0\x9F\x98\x80", want += u"\U0001F600";
  text += std::string(kUnits + 100, '\xE9');
  want += std::u16string(kUnits + 100, u'é');
  // The console takes short writes now and then.
  write_script = {{100}, {static_cast<long>(kUnits)}, {1}};
  EXPECT_EQ(show(text, {}), want);
  for (const std::u16string& w : writes) {
    EXPECT_LE(w.size(), kUnits);
    EXPECT_FALSE(w.back() >= 0xD800 && w.back() < 0xDC00) << "a pair cut after " << w.size() << " units";
  }
}

TEST_F(Console, AFailedConsoleWriteStopsWithItsReason) {
  for (Step failure : {Step{-1, ENOSPC}, Step{-1, EBADF}, Step{0}}) {
    SCOPED_TRACE(failure.err);
    shown.clear();
    write_script = {{2}, failure};
    Writer w;
    errno = 0;
    EXPECT_EQ(w.write(bytes("abcd").data(), 4), -1);
    EXPECT_EQ(errno, failure.count == 0 ? EIO : failure.err);  // no progress is an error, not a loop
    EXPECT_EQ(shown, u"ab");
    write_script = {failure};
    EXPECT_EQ(w.write(bytes("caf\xE9").data(), 4), -1);
    EXPECT_EQ(w.write(bytes("\xC3").data(), 1), 1);  // held, nothing to write yet
    write_script = {failure};
    EXPECT_EQ(w.finish(), -1);
  }
}

TEST_F(Console, WithoutItsCodePageKeepsASCII) {
  code_page_fails = true;
  EXPECT_EQ(show("caf\xE9 \xC3\xAB", {}), u"caf\uFFFD ë");
}

// All the bytes the reader hands on, asked for n at a time.
std::string read_all(std::size_t n) {
  Reader r;
  std::string got;
  unsigned char buf[64];
  for (int i = 0; i < 1000; ++i) {
    long k = r.read(buf, n);
    if (k <= 0) {
      EXPECT_EQ(k, 0);
      EXPECT_EQ(r.read(buf, n), 0) << "the end stays the end";
      return got;
    }
    got.append(reinterpret_cast<char*>(buf), static_cast<std::size_t>(k));
  }
  ADD_FAILURE() << "no end";
  return got;
}

const struct {
  std::vector<std::u16string> reads;
  std::string bytes;
  int reads_made;  // console reads the input takes, its end included
} kTyped[] = {
    {{u"x\të 東\r\n", u""}, "x\t\xC3\xAB \xE6\x9D\xB1\r\n", 2},
    {{u"a\U0001F600b\r\n", u""}, "a\xF0\x9F\x98\x80" "b\r\n", 2},
    // A pair cut between two reads is one character.
    {{u"a\xD83D", u"\xDE00\r\n", u""}, "a\xF0\x9F\x98\x80\r\n", 3},
    {{u"\xD83D", u"\xDE00", u""}, "\xF0\x9F\x98\x80", 3},
    // Lone halves of a pair become U+FFFD.
    {{u"\xD83Dx\xDE00", u"\xD83D\xD83D\xDE00", u"\xD83D", u""},
     "\xEF\xBF\xBDx\xEF\xBF\xBD\xEF\xBF\xBD\xF0\x9F\x98\x80\xEF\xBF\xBD", 4},
    {{u"\xD83D", u"\x1A\r\n", u"x"}, "\xEF\xBF\xBD\x1A\r\nx", 4},
    // Ctrl-Z first on a line ends the input: nothing after it is read.
    {{u"\x1A\r\n", u"never"}, "", 1},
    {{u"a\r\n", u"\x1A\r\n", u"never"}, "a\r\n", 2},
    {{u"a\r\n\x1A\r\nnever\r\n", u"never"}, "a\r\n", 1},
    {{u"\U0001F600\x1A\r\n", u"\x1A"}, "\xF0\x9F\x98\x80\x1A\r\n", 2},
    // Anywhere else it is the byte 0x1A, which the converter's own end mark
    // takes care of.
    {{u"a\x1A\r\n", u"b\x1A\x1A\r\n", u""}, "a\x1A\r\nb\x1A\x1A\r\n", 3},
    {{u"\r\x1A\n", u""}, "\r\x1A\n", 2},
};

TEST_F(Console, HandsOnTypedTextAsUTF8) {
  for (const auto& c : kTyped) {
    for (std::size_t n : {std::size_t{64}, std::size_t{5}, std::size_t{1}}) {
      SCOPED_TRACE(testing::PrintToString(c.bytes) + " asked for " + std::to_string(n));
      read_script.assign(c.reads.begin(), c.reads.end());
      reads = 0;
      EXPECT_EQ(read_all(n), c.bytes);
      EXPECT_EQ(reads, c.reads_made);
    }
  }
}

TEST_F(Console, ReadsAFullConsoleBufferWhole) {
  // The longest read the console gives, all of it three-byte characters.
  read_script = {std::u16string(kUnits, u'東'), u"\r\n", u""};
  Reader r;
  std::string got;
  static unsigned char buf[4 * kUnits];
  for (long k; (k = r.read(buf, sizeof buf)) > 0;) got.append(reinterpret_cast<char*>(buf), static_cast<std::size_t>(k));
  std::string want;
  for (std::size_t i = 0; i < kUnits; ++i) want += "\xE6\x9D\xB1";
  EXPECT_EQ(got, want + "\r\n");
}

TEST_F(Console, AFailedConsoleReadStopsWithItsReason) {
  read_script = {u"a\xD83D", u"\xFFFF", u"\xDE00", u""};
  read_errno = EIO;
  Reader r;
  unsigned char buf[8];
  ASSERT_EQ(r.read(buf, sizeof buf), 1);
  errno = 0;
  EXPECT_EQ(r.read(buf, sizeof buf), -1);
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(r.read(buf, sizeof buf), 4) << "a read tried again goes on where it was";
  EXPECT_EQ(r.read(buf, sizeof buf), 0);
}

}  // namespace

namespace tsv2csv::console {

long raw_console_write(const char16_t* text, std::size_t n) {
  Step s = write_script.empty() ? Step{static_cast<long>(n)} : write_script.front();
  if (!write_script.empty()) write_script.pop_front();
  if (s.count < 0) {
    errno = s.err;
    return -1;
  }
  std::size_t k = std::min(static_cast<std::size_t>(s.count), n);
  writes.emplace_back(text, n);
  shown.append(text, k);
  return static_cast<long>(k);
}

long raw_console_read(char16_t* buf, std::size_t n) {
  ++reads;
  if (read_script.empty()) return 0;
  std::u16string& next = read_script.front();
  if (next == u"\xFFFF") {
    read_script.pop_front();
    errno = read_errno;
    return -1;
  }
  std::size_t k = std::min(n, next.size());
  next.copy(buf, k);
  next.erase(0, k);
  if (next.empty() || k == 0) read_script.pop_front();
  return static_cast<long>(k);
}

// Windows-1252, as MultiByteToWideChar reads it: the five bytes it leaves
// undefined come through as the C1 controls of the same value.
std::size_t raw_ansi_to_utf16(const unsigned char* bytes, std::size_t n, char16_t* out) {
  static const char16_t k80[32] = {u'€', 0x81,  u'‚', u'ƒ', u'„', u'…', u'†', u'‡', u'ˆ', u'‰', u'Š',
                                   u'‹', u'Œ', 0x8D,  u'Ž', 0x8F,  0x90,  u'‘', u'’', u'“', u'”', u'•',
                                   u'–', u'—', u'˜', u'™', u'š', u'›', u'œ', 0x9D,  u'ž', u'Ÿ'};
  if (code_page_fails) return 0;
  for (std::size_t i = 0; i < n; ++i) out[i] = bytes[i] >= 0x80 && bytes[i] < 0xA0 ? k80[bytes[i] - 0x80] : bytes[i];
  return n;
}

}  // namespace tsv2csv::console
