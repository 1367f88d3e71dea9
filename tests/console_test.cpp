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
// The ANSI code page: Windows-1252, or 932 (Shift-JIS) with its lead bytes.
int code_page = 1252;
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
    code_page = 1252;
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
    {"\"2\",\"caf\xE9\"\r\n", u"\"2\",\"café\"\r\n"},                 // a Windows-1252 export
    {"\xF0\x9F\x98\x80|\xF4\x8F\xBF\xBF", u"\U0001F600|\U0010FFFF"},  // surrogate pairs
    {"\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80", u"\u0080\u07FF\u0800\uFFFF\U00010000"},
    {"\x80\x8A\x99\xFF", u"€Š™ÿ"},                 // continuation bytes alone
    {"\xC0\xAF\xC1\xBF", u"À¯Á¿"},                 // overlong forms
    {"\xE0\x9F\xBF", u"à\u0178¿"},                 // overlong three-byte form
    {"\xED\xA0\x80", u"í\u00A0€"},                 // a surrogate
    {"\xF4\x90\x80\x80\xF5\x80", u"ô\u0090€€õ€"},  // past U+10FFFF
    {"\xE6\x9D\"", u"æ\u009D\""},                  // a sequence cut short
    {"\xC3\xC3\xAB", u"Ãë"},                       // a lead byte, then a sequence
    {"caf\xE9", u"café"},                          // cut short by the end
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
      for (std::size_t b = a + 1; b < text.size(); ++b)
        EXPECT_EQ(show(text, {a, b}), c.text) << "cut at " << a << ", " << b;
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

// (Shift-JIS text, alone and beside UTF-8, what the console shows; the code
// page is the tests' 932.)
const struct {
  std::string bytes;
  std::u16string text;
} kShown932[] = {
    {"\"k\",\"\x93\x8C\x8B\x9E\"\r\n", u"\"k\",\"東京\"\r\n"},
    {"\x83\x5C\x83\x41\x98\x41", u"ソア連"},     // trail bytes in the ASCII range
    {"\x93\xE3\x81\x82", u"薙≠"},                // pairs whose bytes read as UTF-8 あ
    {"\xB1\xC3\xA9\x93\x8C\xC3\xA9", u"ｱé東é"},  // a one-byte character, UTF-8 after a pair
    {"\xF0\x9F\x98\x41", u"・連"},               // UTF-8 cut short: two pairs after all
    {"\xE6\x9D\xB1|\xE3\x81", u"東|縺"},         // UTF-8, and a pair that starts like it
    // A lead byte cut short: shown alone, and what follows it whole.
    {"\"\x93\"\r\n\"\x93\",\"\x93", u"\"・\"\r\n\"・\",\"・"},
};

TEST_F(Console, ShowsDoubleByteTextWholeOrCutAnywhere) {
  code_page = 932;
  for (const auto& c : kShown932) {
    const std::string& text = c.bytes;
    SCOPED_TRACE(testing::PrintToString(text));
    EXPECT_EQ(show(text, {}), c.text);
    for (std::size_t cut = 1; cut < text.size(); ++cut) EXPECT_EQ(show(text, {cut}), c.text) << "cut at " << cut;
    for (std::size_t a = 1; a < text.size(); ++a)
      for (std::size_t b = a + 1; b < text.size(); ++b)
        EXPECT_EQ(show(text, {a, b}), c.text) << "cut at " << a << ", " << b;
  }
}

TEST_F(Console, HoldsALeadByteUntilItsTrailComes) {
  code_page = 932;
  Writer w;
  auto write = [&](const std::string& s) { return w.write(bytes(s).data(), s.size()); };
  write("\"k\",\"\x93");  // a pipe that gives a line in two reads
  EXPECT_EQ(shown, u"\"k\",\"");
  write("\x8C\x8B\x9E\"\r\n");
  EXPECT_EQ(shown, u"\"k\",\"東京\"\r\n");
  write("\x93");
  EXPECT_EQ(w.finish(), 0);  // the end: nothing can complete it
  EXPECT_EQ(shown, u"\"k\",\"東京\"\r\n・");
}

TEST_F(Console, WritesLongDoubleByteTextInFullPiecesThatKeepPairsWhole) {
  code_page = 932;
  // A field whose pairs cross the edge of a piece counted in bytes, and that
  // is longer than a piece counted in units.
  std::string text = "\"k\",\"";
  std::u16string want = u"\"k\",\"";
  for (std::size_t i = 0; i < kUnits + 100; ++i) text += "\x93\x8C", want += u'東';
  text += "\"\r\n";
  want += u"\"\r\n";
  EXPECT_EQ(show(text, {}), want);
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0].size(), kUnits) << "a piece of pairs as long as one of single bytes";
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
  code_page = 932;  // one U+FFFD a character
  EXPECT_EQ(show("\x93\x8C|\x93\",\x93", {}), u"\uFFFD|\uFFFD\",\uFFFD");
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
    {{u"a\U0001F600b\r\n", u""},
     "a\xF0\x9F\x98\x80"
     "b\r\n",
     2},
    // A pair cut between two reads is one character.
    {{u"a\xD83D", u"\xDE00\r\n", u""}, "a\xF0\x9F\x98\x80\r\n", 3},
    {{u"\xD83D", u"\xDE00", u""}, "\xF0\x9F\x98\x80", 3},
    // Lone halves of a pair become U+FFFD.
    {{u"\xD83Dx\xDE00", u"\xD83D\xD83D\xDE00", u"\xD83D", u""},
     "\xEF\xBF\xBDx\xEF\xBF\xBD\xEF\xBF\xBD\xF0\x9F\x98\x80\xEF\xBF\xBD",
     4},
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
  for (long k; (k = r.read(buf, sizeof buf)) > 0;)
    got.append(reinterpret_cast<char*>(buf), static_cast<std::size_t>(k));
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

bool lead_932(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

// Code page 932 as wine's MultiByteToWideChar reads it, for the characters
// the tests use: a lead byte takes the byte after it, whatever it is, and a
// lead byte cut short or a pair not listed here is U+30FB (・).
std::size_t shift_jis(const unsigned char* bytes, std::size_t n, char16_t* out, std::size_t room) {
  static const struct {
    unsigned char lead, trail;
    char16_t c;
  } kPairs[] = {{0x93, 0x8C, u'東'}, {0x8B, 0x9E, u'京'}, {0x83, 0x5C, u'ソ'}, {0x83, 0x41, u'ア'},
                {0x98, 0x41, u'連'}, {0x93, 0xE3, u'薙'}, {0x81, 0x82, u'≠'},  {0xE3, 0x81, u'縺'}};
  std::size_t got = 0;
  for (std::size_t i = 0; i < n; ++got) {
    if (got == room) return 0;  // as MultiByteToWideChar: no room for all of it
    char16_t c = u'・';
    if (!lead_932(bytes[i])) {
      c = bytes[i] >= 0xA1 && bytes[i] <= 0xDF ? static_cast<char16_t>(u'｡' + (bytes[i] - 0xA1)) : bytes[i];
      ++i;
    } else if (i + 1 == n) {
      ++i;
    } else {
      for (const auto& p : kPairs)
        if (p.lead == bytes[i] && p.trail == bytes[i + 1]) c = p.c;
      i += 2;
    }
    out[got] = c;
  }
  return got;
}

bool raw_ansi_lead_byte(unsigned char b) { return code_page == 932 && lead_932(b); }

// Windows-1252, as MultiByteToWideChar reads it: the five bytes it leaves
// undefined come through as the C1 controls of the same value.
std::size_t raw_ansi_to_utf16(const unsigned char* bytes, std::size_t n, char16_t* out, std::size_t room) {
  static const char16_t k80[32] = {u'€', 0x81, u'‚', u'ƒ', u'„', u'…', u'†', u'‡', u'ˆ', u'‰', u'Š',
                                   u'‹', u'Œ', 0x8D, u'Ž', 0x8F, 0x90, u'‘', u'’', u'“', u'”', u'•',
                                   u'–', u'—', u'˜', u'™', u'š', u'›', u'œ', 0x9D, u'ž', u'Ÿ'};
  if (code_page_fails) return 0;
  if (code_page == 932) return shift_jis(bytes, n, out, room);
  if (n > room) return 0;
  for (std::size_t i = 0; i < n; ++i) out[i] = bytes[i] >= 0x80 && bytes[i] < 0xA0 ? k80[bytes[i] - 0x80] : bytes[i];
  return n;
}

}  // namespace tsv2csv::console
