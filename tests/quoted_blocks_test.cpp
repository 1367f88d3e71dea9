// The quoted reading's kernel on its own, on every path this build and CPU
// run: what it writes for the blocks it takes, where it says it left the
// reading, and which blocks it leaves, against a model of the reading's rules
// written one byte at a time.  (reading_test.cpp holds the converter, with
// this kernel inside, to the reference step.)  Also the pass that takes the
// NULLs out of what the plain kernel writes.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "feed_chunks.h"
#include "kernel.h"

namespace {

using tsv2csv::Path;
using tsv2csv::QuotedAt;
using tsv2csv::QuotedScan;
using tsv2csv::TextConventions;
using tsv2csv::test::kPosix;
using tsv2csv::test::kWindows;

// The reading's rules, one byte at a time, writing each byte's output as soon
// as the bytes so far decide it.
struct Model {
  enum State { record_start, field_start, unquoted, quoted, quote, closed };
  State state;
  TextConventions text;
  std::string out;
  std::size_t error = std::string::npos;  // the first byte after a closing quote that is not a separator

  // Whether the kernel may stop here, and the state it names.
  bool settled() const { return state != quote && state != closed; }
  QuotedAt at() const {
    switch (state) {
      case record_start:
        return QuotedAt::record_start;
      case field_start:
        return QuotedAt::field_start;
      case unquoted:
        return QuotedAt::unquoted;
      default:
        return QuotedAt::quoted;
    }
  }

  // Byte i of s; a CR directly before a line feed outside quotes is dropped.
  void step(const std::string& s, std::size_t i) {
    const char c = s[i];
    const bool dropped_cr = c == '\r' && i + 1 < s.size() && s[i + 1] == '\n';
    switch (state) {
      case quoted:
        if (c == '"') {
          state = quote;
        } else {
          out += c;
        }
        return;
      case quote:
        if (c == '"') {
          out += "\"\"";
          state = quoted;
          return;
        }
        // A closing quote that text follows is written as nothing: the
        // field goes on without quotes, and is closed at its end.
        if (c == '\t' || c == '\n' || dropped_cr) out += '"';
        state = closed;
        break;
      default:
        break;
    }
    if (state == closed) {
      if (c != '\t' && c != '\n' && !dropped_cr) {
        if (error == std::string::npos) error = i;
        state = unquoted;  // as the text is kept
      }
      if (dropped_cr) return;
    }
    if (dropped_cr) return;
    const bool in_field = state == unquoted;
    if (c == '"' && !in_field && state != closed) {
      out += '"';
      state = quoted;
      return;
    }
    if (c == '\t' || c == '\n') {
      if (in_field) out += '"';
      if (c == '\t') {
        out += ',';
        state = field_start;
      } else {
        if (state == record_start) out += "\"\"";
        out += text.crlf_line_ends ? "\r\n" : "\n";
        state = record_start;
      }
      return;
    }
    if (!in_field) out += '"';
    if (c == '"') out += '"';
    out += c;
    state = unquoted;
  }
};

Model::State state_of(QuotedAt at) {
  switch (at) {
    case QuotedAt::record_start:
      return Model::record_start;
    case QuotedAt::field_start:
      return Model::field_start;
    case QuotedAt::unquoted:
      return Model::unquoted;
    case QuotedAt::quoted:
      break;
  }
  return Model::quoted;
}

constexpr QuotedAt kStarts[] = {QuotedAt::record_start, QuotedAt::field_start, QuotedAt::unquoted, QuotedAt::quoted};

// The output a state has written of a field that opened before the kernel:
// in an unquoted field its opening quote, in a quoted one that quote.
std::string opened(QuotedAt at) { return at == QuotedAt::unquoted || at == QuotedAt::quoted ? "\"" : ""; }

// The input in calls of the given lengths, each from where the model, after
// the bytes the last call left, can hand over; the model takes what the
// kernel does not.  Every output is held to the model's.
void expect_as_model(const std::string& s, QuotedAt start, TextConventions text, Path path,
                     const std::vector<std::size_t>& calls) {
  const tsv2csv::QuotedKernel kernel = tsv2csv::quoted_kernels_for(path, text).convert;
  ASSERT_NE(kernel, nullptr);
  Model whole{state_of(start), text, opened(start)};
  for (std::size_t i = 0; i < s.size(); ++i) whole.step(s, i);

  const auto* in = reinterpret_cast<const unsigned char*>(s.data());
  std::vector<unsigned char> buf(4 * s.size() + 128);
  Model m{state_of(start), text, opened(start)};
  std::size_t i = 0, call = 0;
  while (i < s.size()) {
    while (i < s.size() && !m.settled()) m.step(s, i++);
    if (i >= s.size()) break;
    const std::size_t len = std::min(s.size() - i, call < calls.size() ? calls[call++] : s.size());
    QuotedScan scan;
    scan.at = m.at();
    const bool seen = m.error != std::string::npos;  // then the kernel takes text after a closing quote too
    scan.text_after_quote_seen = seen;
    unsigned char* out = buf.data();
    const std::size_t got = kernel(in + i, len, out, scan);
    std::string wrote(reinterpret_cast<const char*>(buf.data()), static_cast<std::size_t>(out - buf.data()));
    // The model over the same bytes writes the same, and ends where the
    // kernel says; the blocks taken break no rule.
    Model check = m;
    for (std::size_t j = i; j < i + got; ++j) check.step(s, j);
    const std::string where = " at " + std::to_string(i) + " taking " + std::to_string(got) + " of " +
                              std::to_string(len) + " on " + tsv2csv::path_name(path);
    ASSERT_EQ(wrote, check.out.substr(m.out.size())) << where;
    if (!seen) {
      ASSERT_EQ(check.error, m.error) << where;
    }
    if (got > 0) {
      ASSERT_TRUE(check.settled()) << where;
      ASSERT_EQ(check.at(), scan.at) << where;
    }
    // A block is left only where a rule breaks or the end mark stands, or,
    // after the first, where plain text without quotes begins.
    const std::size_t blocks = (got + 63) / 64, can = len >= 128 ? (len - 128) / 64 + 1 : 0;
    ASSERT_LE(blocks, can) << where;
    if (blocks < can) {
      Model next = check;
      const std::size_t block = i + 64 * blocks, block_end = block + 64;
      for (std::size_t j = i + got; j < block; ++j) next.step(s, j);
      const bool plain =
          blocks > 0 && next.state != Model::quoted && next.state != Model::quote && s.find('"', block) >= block_end;
      bool mark = false;
      for (std::size_t j = block; j < block_end; ++j) {
        mark = mark || (text.ctrl_z_ends_input && s[j] == 0x1A);
        next.step(s, j);
      }
      ASSERT_TRUE(mark || plain || (!seen && next.error < block_end)) << where;
    }
    m = check;
    i += got;
    // Past what the kernel left: a byte, or a block that breaks a rule.
    const std::size_t skip = got == 0 ? 64 : 1;
    for (std::size_t j = 0; j < skip && i < s.size(); ++j) m.step(s, i++);
  }
  EXPECT_EQ(m.out, whole.out);
}

void expect_everywhere(const std::string& s, std::mt19937& rng) {
  SCOPED_TRACE(testing::PrintToString(s));
  for (Path path : tsv2csv::test::supported_paths(false)) {
    for (TextConventions text : {kPosix, kWindows}) {
      for (QuotedAt start : kStarts) {
        expect_as_model(s, start, text, path, {});
        expect_as_model(s, start, text, path, {128 + rng() % 200, 130 + rng() % 64, 200});
      }
    }
  }
}

// Records of mixed fields: quoted ones with doubled quotes, tabs and line
// breaks inside, unquoted ones with quotes inside, empty ones; LF or CR LF.
std::string records(std::mt19937& rng, std::size_t n) {
  static const char* const kFields[] = {"abc",        "",     "\"q\"", "\"a\"\"b\"", "\"t\tab\"", "\"l\nf\"",
                                        "\"c\r\nr\"", "x\"y", "\"\"",  "12\" ruler", "a\rb",      "\"\"\"\"\"\""};
  std::string s;
  while (s.size() < n) {
    const std::size_t fields = 1 + rng() % 5;
    for (std::size_t f = 0; f < fields; ++f) {
      if (f > 0) s += '\t';
      s += kFields[rng() % std::size(kFields)];
    }
    s += rng() % 3 == 0 ? "\r\n" : "\n";
    if (rng() % 8 == 0) s += rng() % 2 ? "\n" : "\r\n";  // an empty record
  }
  return s;
}

TEST(QuotedBlocks, MixedRecords) {
  std::mt19937 rng(27);
  for (int k = 0; k < 60; ++k) expect_everywhere(records(rng, 128 + rng() % 600), rng);
}

// Every special byte at every position of a block, in unquoted text, inside
// a quoted field, after a closing quote, among the quotes of an unquoted
// field, among text after closing quotes, and before plain text.
TEST(QuotedBlocks, SpecialByteAtEveryPosition) {
  std::mt19937 rng(26);
  const std::string unquoted = std::string(40, 'a') + "\t" + std::string(200, 'b');
  const std::string quoted = "\"" + std::string(250, 'c') + "\"\tz";
  const std::string closed = "\"c\"\t\"" + std::string(20, 'c') + "\"" + std::string(240, '\t');
  std::string quotes_inside_text = "b";  // an unquoted field with a quote every 2 bytes
  for (int i = 0; i < 125; ++i) quotes_inside_text += "a\"";
  const std::string& quotes_inside = quotes_inside_text;
  // Text after closing quotes, once the first is seen: the kernel takes it.
  std::string after_quotes_text = "\"x\"y\t";
  while (after_quotes_text.size() < 260) after_quotes_text += "\"cc\"d\t";
  const std::string& after_quotes = after_quotes_text;
  // A quoted field, then plain text that the kernel leaves from the
  // separator after it.
  std::string then_plain_text = std::string(30, 'a') + "\t\"q\"\t";
  while (then_plain_text.size() < 260) then_plain_text += "bbbbbbbbb\t";
  const std::string& then_plain = then_plain_text;
  for (const std::string* base : {&unquoted, &quoted, &closed, &quotes_inside, &after_quotes, &then_plain}) {
    for (std::size_t at = 40; at < 40 + 130; ++at) {
      for (char c : {'\t', '\n', '\r', '"', '\x1a'}) {
        std::string s = *base;
        s[at] = c;
        expect_everywhere(s, rng);
        if (c == '\r' || c == '"') {  // with a line feed or a quote after it
          s[at + 1] = c == '\r' ? '\n' : '"';
          expect_everywhere(s, rng);
        }
      }
    }
  }
}

// Long text in which every field is quoted, which a loop of its own takes
// after some blocks, with each special byte at every position of a later
// block.
TEST(QuotedBlocks, EveryFieldQuoted) {
  std::mt19937 rng(24);
  static const char* const kQuoted[] = {"\"q\"", "\"a\"\"b\"", "\"t\tab\"", "\"l\nf\"", "\"\"", "\"c\r\nr\""};
  std::string base;
  while (base.size() < 1400) {
    for (int f = 0; f < 4; ++f) base += std::string(f > 0 ? "\t" : "") + kQuoted[rng() % std::size(kQuoted)];
    base += rng() % 2 ? "\r\n" : "\n";
  }
  expect_everywhere(base, rng);
  for (std::size_t at = 1000; at < 1000 + 66; ++at) {
    for (char c : {'\t', '\n', '\r', '"', 'x', '\x1a'}) {
      std::string s = base;
      s[at] = c;
      expect_everywhere(s, rng);
    }
  }
}

// Random bytes of the ones that matter.
TEST(QuotedBlocks, RandomSpecials) {
  std::mt19937 rng(25);
  const char specials[] = {'\t', '\n', '\r', '"', '"', 'a', 'a', 'b', '\x1a'};
  for (int k = 0; k < 200; ++k) {
    std::string s(128 + rng() % 400, 'a');
    const unsigned density = 1 + rng() % 8;
    for (char& c : s)
      if (rng() % density == 0) c = specials[rng() % std::size(specials)];
    expect_everywhere(s, rng);
  }
}

}  // namespace

namespace {

// The NULL pass over what the plain kernel writes (fields "..." between
// commas and line ends): each "" beside a comma taken out, one byte at a
// time.
std::string without_nulls(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const bool pair = s[i] == '"' && i + 1 < s.size() && s[i + 1] == '"';
    if (pair && ((i > 0 && s[i - 1] == ',') || (i + 2 < s.size() && s[i + 2] == ','))) {
      ++i;
      continue;
    }
    out += s[i];
  }
  return out;
}

// Fields of every length, empty ones among them, so that a "" and its
// commas fall at every place of a block and across blocks, with what is
// past the end not a comma or a quote by chance.
TEST(QuotedBlocks, NullFieldsDropped) {
  std::mt19937 rng(23);
  for (Path path : tsv2csv::test::supported_paths(false)) {
    const tsv2csv::NullDropper drop = tsv2csv::quoted_kernels_for(path, kPosix).drop_nulls;
    ASSERT_NE(drop, nullptr);
    for (int k = 0; k < 3000; ++k) {
      std::string s;
      const std::size_t n = rng() % 300;
      const unsigned empty = 1 + rng() % 4;
      while (s.size() < n) {
        s += rng() % empty == 0 ? "\"\"" : "\"" + std::string(rng() % 9, 'x') + "\"";
        s += rng() % 5 == 0 ? "\n" : ",";
      }
      s.resize(n);  // a cut anywhere, as a run may end
      std::vector<unsigned char> buf(s.size() + 64, static_cast<unsigned char>(rng() % 2 ? ',' : '"'));
      std::copy(s.begin(), s.end(), buf.begin());
      unsigned char* end = drop(buf.data(), buf.data() + s.size());
      ASSERT_EQ(std::string(reinterpret_cast<const char*>(buf.data()), static_cast<std::size_t>(end - buf.data())),
                without_nulls(s))
          << testing::PrintToString(s) << " on " << tsv2csv::path_name(path);
    }
  }
}

}  // namespace
