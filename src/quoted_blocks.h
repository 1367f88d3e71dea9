// The quoted kernel's algorithm, written once over a thin layer of vector
// operations that each instruction set's file supplies (Isa: load() a
// 64-byte block, equal() its bytes to one value as a bit mask, one bit a
// byte, copy() 64 bytes with every tab made a comma, and the line feed count
// of whole blocks; where it has a byte shuffle, spread_quotes() to copy the
// first bytes of a block so, with the quotes of a mask doubled).  The file
// defines QUOTED_TARGET, the target attribute of its instruction set, before
// it includes this; everything here has internal linkage, so no function is
// compiled with another file's instruction set.
//
// A block is classified by its masks.  Inside a quoted field every quote
// toggles, and outside one only a quote that begins a field does: in most
// blocks each quote toggles, and a prefix XOR of the quotes gives the bytes
// inside quoted fields; where a quote stands inside an unquoted field, the
// toggles are found one quoted field at a time.  Every other byte is the
// plain text of unquoted fields and separators.  The output is the block as
// it is, tabs made commas, with an edit where that is not the output: a tab
// or line end with the quotes of the unquoted fields beside it (nothing for
// an empty one, "" for an empty record), a line end's dropped or added CR, a
// quote doubled inside an unquoted field, a tab inside a quoted field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kernel.h"

namespace tsv2csv {
namespace {

// Bit i: the XOR of bits 0 to i, so that a quote opens and the next closes.
QUOTED_TARGET inline std::uint64_t prefix_xor(std::uint64_t x) {
  x ^= x << 1;
  x ^= x << 2;
  x ^= x << 4;
  x ^= x << 8;
  x ^= x << 16;
  x ^= x << 32;
  return x;
}

QUOTED_TARGET inline unsigned lowest(std::uint64_t x) { return static_cast<unsigned>(__builtin_ctzll(x)); }
QUOTED_TARGET inline unsigned highest(std::uint64_t x) { return 63u - static_cast<unsigned>(__builtin_clzll(x)); }
QUOTED_TARGET inline std::uint64_t below(unsigned i) { return (std::uint64_t{1} << i) - 1; }
QUOTED_TARGET inline std::uint64_t bit(unsigned i) { return std::uint64_t{1} << i; }
QUOTED_TARGET inline unsigned count(std::uint64_t x) { return static_cast<unsigned>(__builtin_popcountll(x)); }

// What an edit writes in place of its byte, by its kind: the kind of the
// byte (kEditKind), plus a quote before it (the unquoted field's closing
// quote), plus 2 for a quote after it (the next field's opening; on a quote,
// a quoted field's closing one that text follows, written as nothing), plus
// 8 for an empty record's "".  A CR is dropped with its line feed, whose kind it
// takes (skip 2).
struct Edit {
  std::uint64_t word;
  unsigned char len, skip;
};
struct EditTable {
  Edit edit[32];
};
enum : unsigned char { kEditTab = 0, kEditLf = 4, kEditQuote = 9, kEditPair = 16 };

struct EditKinds {
  unsigned char kind[256];
};
constexpr EditKinds make_edit_kinds() {
  EditKinds k{};
  k.kind[static_cast<unsigned char>('\t')] = kEditTab;
  k.kind[static_cast<unsigned char>('\n')] = kEditLf;
  k.kind[static_cast<unsigned char>('\r')] = kEditPair | kEditLf;
  k.kind[static_cast<unsigned char>('"')] = kEditQuote;
  return k;
}
inline constexpr EditKinds kEditKind = make_edit_kinds();

constexpr std::uint64_t word_of(const char* s, unsigned len) {
  std::uint64_t w = 0;
  for (unsigned i = 0; i < len; ++i) w |= std::uint64_t{static_cast<unsigned char>(s[i])} << (8 * i);
  return w;
}

constexpr EditTable make_edit_table(bool crlf) {
  EditTable t{};
  const char* const line_end = crlf ? "\r\n" : "\n";
  const unsigned le = crlf ? 2 : 1;
  for (unsigned k = 0; k < 16; ++k) {
    const bool lf = (k & 4) != 0, empty = (k & 8) != 0;
    if ((k & 8) != 0 && (!lf || (k & 1) != 0)) continue;  // no such edit
    char s[8] = {};
    unsigned n = 0;
    if ((k & 1) != 0) s[n++] = '"';
    if (empty) {
      s[n++] = '"';
      s[n++] = '"';
    }
    if (lf) {
      for (unsigned i = 0; i < le; ++i) s[n++] = line_end[i];
    } else {
      s[n++] = ',';
    }
    if ((k & 2) != 0) s[n++] = '"';
    t.edit[k] = {word_of(s, n), static_cast<unsigned char>(n), 1};
  }
  t.edit[kEditTab] = {word_of("\t", 1), 1, 1};      // a tab inside a quoted field, made a comma by the copy
  t.edit[kEditQuote] = {word_of("\"\"", 2), 2, 1};  // a quote inside an unquoted field
  t.edit[kEditQuote | 2] = {0, 0, 1};               // a closing quote that text follows
  for (unsigned k = 0; k < 16; ++k) t.edit[kEditPair | k] = {t.edit[k].word, t.edit[k].len, 2};
  return t;
}

template <bool kCrlf>
inline constexpr EditTable kEdits = make_edit_table(kCrlf);

// A block's edits (the places that the copies do not write as they are),
// the quotes that separators write, and the quotes inside unquoted fields.
struct BlockEdits {
  std::uint64_t edits, closes, opens_next, empty, doubled;
};

// The block's output: copies of its bytes, tabs made commas, with the edits.
// kSpread: the copies double the quotes inside unquoted fields, which are
// then no edits (a"a"a"..., AVX2: 8.2 instructions a byte against 25.5 with
// an edit each).
template <class Isa, bool kCrlf, bool kSpread>
QUOTED_TARGET inline unsigned char* edit_block(const unsigned char* p, const BlockEdits& b, unsigned char* out,
                                               unsigned len = 64) {
  const std::uint64_t edits = kSpread ? b.edits & ~b.doubled : b.edits;
  // The spread copies only up to the next edit (a copy of the rest of the
  // block at each edit: random specials, 33.3 instructions a byte).
  if constexpr (kSpread) {
    if (edits == 0) {
      Isa::spread_quotes(p, b.doubled, 64, out);  // of a constant length: unrolled
    } else {
      Isa::spread_quotes(p, b.doubled, lowest(edits), out);
    }
  } else {
    Isa::copy(p, out);
  }
  unsigned from = 0;
  for (std::uint64_t e = edits; e != 0; e &= e - 1) {
    const unsigned at = lowest(e);
    out += at - from;
    if constexpr (kSpread) out += count(b.doubled & below(at) & ~below(from));
    const unsigned char c = p[at];
    const unsigned of = at + (c == '\r');  // the byte whose quotes the edit writes
    const unsigned k = kEditKind.kind[c] | static_cast<unsigned>((b.closes >> of & 1) | (b.opens_next >> of & 1) << 1 |
                                                                 (b.empty >> of & 1) << 3);
    const Edit& edit = kEdits<kCrlf>.edit[k];
    std::memcpy(out, &edit.word, 8);
    out += edit.len;
    from = at + edit.skip;
    if constexpr (kSpread) {
      const std::uint64_t rest = e & (e - 1);
      const unsigned next = rest != 0 ? lowest(rest) : 64;
      if (from < next) Isa::spread_quotes(p + from, b.doubled >> from, next - from, out);
    } else {
      Isa::copy(p + from, out);
    }
  }
  if (kSpread && from < len) out += count((len < 64 ? b.doubled & below(len) : b.doubled) >> from);
  return out + (len - from);
}

// Where the reading stands between blocks, as bits for the next block's
// byte -1.
struct Carry {
  bool quoted;                // in a quoted field
  bool pending;               // ... on a quote whose meaning the next byte decides
  std::uint64_t field_start;  // a field starts after it
  std::uint64_t content;      // it is content of an unquoted field
  std::uint64_t content_end;  // ... or a dropped CR after such content
  std::uint64_t empty;        // a line feed after it ends an empty record
};

constexpr Carry carry_at(QuotedAt at) {
  switch (at) {
    case QuotedAt::record_start:
      return {false, false, 1, 0, 0, 1};
    case QuotedAt::field_start:
      return {false, false, 1, 0, 0, 0};
    case QuotedAt::unquoted:
      return {false, false, 0, 1, 1, 0};
    case QuotedAt::quoted:
      break;
  }
  return {true, false, 0, 0, 0, 0};
}

// A run of blocks in which every field is quoted (or empty between quoted
// ones), as writers that quote every field write them: the general loop's
// case without unquoted content, in a loop of its own, which keeps its few
// masks in registers.  Returns where it stopped: before the first block
// that is not so, or past `last`.
template <class Isa, bool kCrlf, bool kCtrlZ>
QUOTED_TARGET inline const unsigned char* convert_quoted_run(const unsigned char* p, const unsigned char* last,
                                                             unsigned char*& out_ref, Carry& carry,
                                                             const unsigned char*& last_open) {
  unsigned char* out = out_ref;
  for (; p <= last; p += 64) {
    const auto block = Isa::load(p);
    if (kCtrlZ && Isa::equal(block, 0x1A) != 0) break;
    const std::uint64_t quote = Isa::equal(block, '"'), tab = Isa::equal(block, '\t');
    const std::uint64_t lf = Isa::equal(block, '\n'), cr = Isa::equal(block, '\r');
    const std::uint64_t was_pending = carry.pending ? 1 : 0;
    const std::uint64_t inside = prefix_xor(quote) ^ (carry.quoted && !carry.pending ? ~std::uint64_t{0} : 0);
    const std::uint64_t outside = ~(inside | quote);
    const std::uint64_t next_lf = lf >> 1 | std::uint64_t{p[64] == '\n'} << 63;
    const std::uint64_t sep_lf = lf & outside, dropped = cr & outside & next_lf;
    const std::uint64_t ends = (tab & outside) | sep_lf | dropped;
    const std::uint64_t opens = quote & inside & ~(quote << 1 | was_pending);
    const std::uint64_t after = ((quote & ~inside) << 1 | was_pending) & ~quote;
    const std::uint64_t starts = (tab | lf) << 1 | carry.field_start;
    const std::uint64_t record_start = sep_lf << 1 | carry.empty;
    const std::uint64_t empty_cr = dropped & record_start;
    if (((outside | after) & ~ends) != 0 || (opens & ~starts) != 0 || ((record_start | empty_cr << 1) & sep_lf) != 0)
      break;
    const std::uint64_t edits = (tab & inside) | (kCrlf ? sep_lf & ~((dropped & ~bit(63)) << 1) : dropped & ~bit(63));
    out = edit_block<Isa, kCrlf, false>(p, {edits, 0, 0, 0, 0}, out) - (dropped >> 63);
    if (opens != 0) last_open = p + highest(opens);
    carry = {(inside | quote) >> 63 != 0, (quote & ~inside) >> 63 != 0, (ends & ~dropped) >> 63, 0, 0,
             (sep_lf | empty_cr) >> 63};
  }
  out_ref = out;
  return p;
}

template <class Isa, bool kCrlf, bool kCtrlZ>
QUOTED_TARGET std::size_t convert_quoted_blocks(const unsigned char* in, std::size_t n, unsigned char*& out_ref,
                                                QuotedScan& scan) {
  unsigned char* out = out_ref;
  const unsigned char* p = in;
  Carry carry = carry_at(scan.at);
  const unsigned char* last_open = nullptr;
  // Blocks in a row without unquoted content: after 8, the loop of such
  // blocks takes over.  (Callgrind, 16 MiB, million instructions on
  // quoted-all, prose-minimal and prose-text-quoted: without it, 53.3, 47.9
  // and 43.1; after 1 block, 45.5, 61.9 and 59.9, its failed tries costing
  // on mixed text; after 8, 45.5, 49.7 and 45.0.)
  unsigned run = 0;
  for (; static_cast<std::size_t>(in + n - p) >= kQuotedKernelMinInput; p += 64) {
    if (run >= 8) {
      p = convert_quoted_run<Isa, kCrlf, kCtrlZ>(p, in + n - kQuotedKernelMinInput, out, carry, last_open);
      run = 0;
      if (static_cast<std::size_t>(in + n - p) < kQuotedKernelMinInput) break;
    }
    const auto block = Isa::load(p);
    if (kCtrlZ && Isa::equal(block, 0x1A) != 0) break;
    const std::uint64_t quote = Isa::equal(block, '"');
    // Text without quotes outside quoted fields is the plain kernel's, which
    // takes it faster; the first block is taken whatever it holds.
    // (Callgrind, 16 MiB, million instructions on quoted-minimal and
    // prose-minimal: stopping at the first such block, 65.5 and 47.9; at the
    // first two, 66.0 and 47.7; at four, 69.0 and 50.5; never, 134.2 and
    // 52.5.)
    if (quote == 0 && !carry.quoted && p != in) break;
    const std::uint64_t tab = Isa::equal(block, '\t');
    if (quote == 0 && carry.quoted && !carry.pending) {  // inside a quoted field: content
      Isa::copy(p, out);
      for (std::uint64_t t = tab; t != 0; t &= t - 1) out[lowest(t)] = '\t';
      out += 64;
      continue;
    }
    const std::uint64_t lf = Isa::equal(block, '\n'), cr = Isa::equal(block, '\r');
    const std::uint64_t next_lf = lf >> 1 | std::uint64_t{p[64] == '\n'} << 63;

    // Most blocks: every quote toggles (a quoted field's quotes, doubled
    // ones too), when each that opens a field stands at a field's start.
    // `after` holds the byte after each closing quote.
    const std::uint64_t starts = (tab | lf) << 1 | carry.field_start;
    const std::uint64_t was_pending = carry.pending ? 1 : 0;
    const std::uint64_t was_inside = carry.quoted && !carry.pending ? ~std::uint64_t{0} : 0;
    std::uint64_t toggles = quote;
    std::uint64_t inside = prefix_xor(quote) ^ was_inside;
    std::uint64_t opens = quote & inside & ~(quote << 1 | was_pending);
    std::uint64_t after = ((quote & ~inside) << 1 | was_pending) & ~quote;
    bool quoted = (inside | quote) >> 63 != 0, pending = (quote & ~inside) >> 63 != 0;
    if ((opens & ~starts) != 0) {
      // Else quotes inside unquoted fields: the toggles one quoted field at a
      // time.
      toggles = after = opens = 0;
      quoted = carry.quoted;
      pending = carry.pending;
      for (unsigned pos = 0;;) {
        if (quoted) {
          const std::uint64_t qs = quote & ~below(pos);
          const std::uint64_t out_of_field = prefix_xor(qs) ^ (pending ? ~std::uint64_t{0} : 0);
          const std::uint64_t past = out_of_field & ~quote & ~below(pos);
          if (past == 0) {
            toggles |= qs;
            pending = out_of_field >> 63 != 0;
            break;
          }
          const unsigned a = lowest(past);
          toggles |= qs & below(a);
          after |= bit(a);
          quoted = pending = false;
          pos = a;
        } else {
          const std::uint64_t f = quote & starts & ~below(pos);
          if (f == 0) break;
          const unsigned b = lowest(f);
          toggles |= bit(b);
          opens |= bit(b);
          quoted = true;
          pending = false;
          if (b == 63) break;
          pos = b + 1;
        }
      }
      inside = prefix_xor(toggles) ^ was_inside;
    }
    const std::uint64_t outside = ~(inside | toggles);
    const std::uint64_t sep_tab = tab & outside, sep_lf = lf & outside, dropped = cr & outside & next_lf;
    const std::uint64_t seps = sep_tab | sep_lf;
    // A closing quote is followed by a separator, or the block is left to
    // the reference (which keeps and reports the text after it).
    // (Where such text is seen already, the field goes on unquoted, and its
    // closing quote is written as nothing: taken back where the block
    // before wrote it.)
    const std::uint64_t text_after = after & ~(seps | dropped);
    std::uint64_t vanished = 0;
    if (text_after != 0) {
      if (!scan.text_after_quote_seen) break;
      out -= text_after & was_pending;
      vanished = text_after >> 1;
    }
    const std::uint64_t content = outside & ~(seps | dropped);
    const std::uint64_t inner_tabs = tab & ~outside;  // made commas by the copy: put back

    // The quotes that separators write: the closing quote of the unquoted
    // field before them (their line end's CR dropped between them), the
    // opening quote of the one after them, and an empty record's "" (a line
    // feed at a record's start, its CR dropped before it); none where no
    // unquoted field has content.
    const std::uint64_t record_start = sep_lf << 1 | carry.empty;
    const std::uint64_t empty_cr = dropped & record_start;
    const std::uint64_t empty_next = (sep_lf | empty_cr) >> 63;
    std::uint64_t content_end = 0;
    if ((content | carry.content_end | ((record_start | empty_cr << 1) & sep_lf)) == 0) {
      // Every field quoted (or empty between quoted ones): the block as it
      // is, but for the tabs inside quoted fields and the line ends, as in
      // the general case below.
      const std::uint64_t edits = inner_tabs | (kCrlf ? sep_lf & ~((dropped & ~bit(63)) << 1) : dropped & ~bit(63));
      out = edit_block<Isa, kCrlf, false>(p, {edits, 0, 0, 0, 0}, out) - (dropped >> 63);
      ++run;
    } else {
      run = 0;
      content_end = content | (dropped & (content << 1 | carry.content));
      const std::uint64_t closes = (content_end << 1 | carry.content_end) & seps;
      const std::uint64_t empty = sep_lf & (record_start | empty_cr << 1);
      const std::uint64_t opens_next = (content >> 1 & seps) | vanished;
      // An unquoted field that begins with the block, after the separator
      // that ended the block before: 1 where its opening quote is owed.
      const std::uint64_t begins = content & ~carry.content & ~text_after & 1;
      const std::uint64_t inner_quotes = content & quote;
      // Where neither the rest of the block nor the next block holds a
      // quote, the block ends at the separator after its last quote, and
      // the plain kernel takes the text after it faster.
      unsigned cut = 64;
      if (!quoted && !pending && quote != 0 && highest(quote) < 62 && Isa::equal(Isa::load(p + 64), '"') == 0) {
        const std::uint64_t later = seps & ~below(highest(quote) + 1);
        // (and a field with content after it, which the plain kernel is
        // given)
        if (later != 0 && lowest(later) < 63 && content >> (lowest(later) + 1) & 1) cut = lowest(later) + 1;
      }
      const std::uint64_t taken = cut < 64 ? below(cut) : ~std::uint64_t{0};

      // The bytes that the copy does not write as they are: tabs and line
      // ends with quotes beside them, and, under CR LF line ends, a line
      // feed without its CR (whose CR is dropped where the line feed writes
      // its own, and always at a block's end).
      const std::uint64_t opens_taken = opens_next & (taken >> 1);  // none after the last separator taken
      const std::uint64_t flagged = closes | opens_taken | empty;
      std::uint64_t line_edits = sep_lf & flagged, cr_edits = dropped;
      if (kCrlf) {
        const std::uint64_t kept_cr = dropped & ~bit(63) & ~(line_edits >> 1);
        line_edits = sep_lf & ~(kept_cr << 1);
        cr_edits = dropped & ~kept_cr;
      }
      // A dropped CR is one edit with its line feed; at the block's end it
      // is the last byte, taken off after.
      const std::uint64_t pairs = cr_edits & ~bit(63);

      *out = '"';  // an unquoted field's opening quote, where the block begins it
      out += begins;
      const BlockEdits edits{
          ((sep_tab & flagged) | (line_edits & ~(pairs << 1)) | pairs | inner_quotes | inner_tabs | vanished) & taken,
          closes, opens_taken, empty, inner_quotes & taken};
      bool spread = false;
      if constexpr (Isa::kSpreadsQuotes) spread = count(edits.doubled) >= 4;
      out =
          spread ? edit_block<Isa, kCrlf, true>(p, edits, out, cut) : edit_block<Isa, kCrlf, false>(p, edits, out, cut);
      if (cut < 64) {  // after a separator, outside quoted fields
        if (opens != 0) last_open = p + highest(opens);
        carry = {false, false, 1, 0, 0, 0};
        p += cut;
        break;
      }
      out -= cr_edits >> 63;
    }

    if (opens != 0) last_open = p + highest(opens);
    carry = {quoted, pending, seps >> 63, content >> 63, content_end >> 63, empty_next};
  }
  if (p == in) return 0;
  if (last_open != nullptr) scan.last_open = last_open;
  // Where the last block leaves the reading: a dropped CR and a quote that
  // the next byte decides are left to the caller, who reads them by the
  // reference (with what follows them).
  std::size_t got = static_cast<std::size_t>(p - in);
  const unsigned char last = p[-1];
  QuotedAt at = carry.quoted    ? QuotedAt::quoted
                : carry.content ? QuotedAt::unquoted
                : last == '\n'  ? QuotedAt::record_start
                                : QuotedAt::field_start;
  if (carry.pending) {  // the quote is written: taken back
    --got;
    --out;
    at = QuotedAt::quoted;
  } else if (!carry.quoted && last == '\r' && p[0] == '\n') {  // a dropped CR, written as nothing
    --got;
    const unsigned char before = p[-2];
    if (before == '"' && !carry.content_end) {  // a quoted field's closing quote before it
      --got;
      --out;
      at = QuotedAt::quoted;
    } else {
      at = before == '\n' ? QuotedAt::record_start : before == '\t' ? QuotedAt::field_start : QuotedAt::unquoted;
    }
  }
  scan.at = at;
  out_ref = out;
  return got;
}

// Line feeds in in[0, n): the vector code for whole blocks, as Isa gives it.
template <class Isa>
QUOTED_TARGET std::uint64_t count_line_feeds(const unsigned char* in, std::size_t n) {
  std::size_t i = n - n % Isa::kCountBlock;
  std::uint64_t lines = Isa::count_blocks(in, i);
  for (; i < n; ++i) lines += in[i] == '\n';
  return lines;
}

// The first c in [p, end), or end: 64 bytes a step as Isa compares them,
// then the last bytes one at a time.
template <class Isa>
QUOTED_TARGET const unsigned char* find_byte(const unsigned char* p, const unsigned char* end, unsigned char c) {
  for (; end - p >= 64; p += 64) {
    if (const std::uint64_t m = Isa::equal(Isa::load(p), c); m != 0) return p + lowest(m);
  }
  for (; p < end; ++p) {
    if (*p == c) return p;
  }
  return end;
}

// The "" pairs to drop in the block at p, of n bytes (all 64 and 2 after
// them unless kLast): of `doubled`, a quote that another follows, those with
// a comma before (bit 0: comma_before) or after.
template <class Isa, bool kLast>
QUOTED_TARGET inline std::uint64_t null_pairs(const unsigned char* p, std::size_t n, std::uint64_t doubled,
                                              std::uint64_t comma_before) {
  std::uint64_t comma = Isa::equal(Isa::load(p), ',');
  std::uint64_t next = std::uint64_t{p[64] == ','} << 62 | std::uint64_t{p[65] == ','} << 63;
  if constexpr (kLast) {
    comma &= n >= 64 ? ~std::uint64_t{0} : below(static_cast<unsigned>(n));
    next = n > 65 ? next : n > 64 ? next & bit(62) : 0;
  }
  return doubled & (comma << 1 | comma_before | comma >> 2 | next);
}

// The pairs of a block at p dropped: the kept bytes before each moved down.
QUOTED_TARGET inline void drop_pairs(unsigned char* p, std::uint64_t pairs, unsigned char*& to, unsigned char*& kept) {
  for (; pairs != 0; pairs &= pairs - 1) {
    unsigned char* const at = p + lowest(pairs);
    if (to == nullptr) {
      to = at;
    } else {
      std::memmove(to, kept, static_cast<std::size_t>(at - kept));
      to += at - kept;
    }
    kept = at + 2;
  }
}

// What the plain kernel wrote of text without quotes, its NULLs taken out
// in place: an empty field "" with a comma before or after it (its record's
// only field, an empty line, keeps its "").  Its only quotes are the fields'
// own, so a "" is always one empty field.  One pass finds the pairs of each
// block at once (a search for the next "" from each one cost 28 instructions
// a byte on empty CR LF records), and the bytes between two dropped pairs
// move down in one go; a move ends before the pair, so the pass reads only
// bytes not yet moved.  The last block reads past end, in the room that the
// kernels may store in, and looks only at what is before it.  Returns the
// new end.
template <class Isa>
QUOTED_TARGET unsigned char* drop_null_fields(unsigned char* from, unsigned char* end) {
  unsigned char* to = nullptr;    // where the kept bytes go, once a pair is dropped
  unsigned char* kept = nullptr;  // the kept bytes not yet moved
  unsigned char* p = from;
  for (; end - p >= 66; p += 64) {
    const std::uint64_t quote = Isa::equal(Isa::load(p), '"');
    const std::uint64_t doubled = quote & (quote >> 1 | std::uint64_t{p[64] == '"'} << 63);
    if (doubled == 0) continue;
    drop_pairs(p, null_pairs<Isa, false>(p, 66, doubled, p > from && p[-1] == ','), to, kept);
  }
  if (p < end) {
    const auto n = static_cast<std::size_t>(end - p);
    const std::uint64_t valid = n >= 64 ? ~std::uint64_t{0} : below(static_cast<unsigned>(n));
    const std::uint64_t quote = Isa::equal(Isa::load(p), '"') & valid;
    const std::uint64_t doubled = quote & (quote >> 1 | std::uint64_t{n > 64 && p[64] == '"'} << 63);
    if (doubled != 0) drop_pairs(p, null_pairs<Isa, true>(p, n, doubled, p > from && p[-1] == ','), to, kept);
  }
  if (to == nullptr) return end;
  std::memmove(to, kept, static_cast<std::size_t>(end - kept));
  return to + (end - kept);
}

// The table of an instruction set's builds, which its file exports: as the
// byte kernels, the conventions of the program's platform (Linux text or
// Windows text) alone, both in the tests' build of the library; the reading
// runs without its kernel under the others.
template <class Isa>
constexpr QuotedKernelTable quoted_kernel_table() {
#if defined(TSV2CSV_KERNELS_FOR_EVERY_CONVENTION)
  constexpr QuotedKernel linux_text = convert_quoted_blocks<Isa, false, false>;
  constexpr QuotedKernel windows_text = convert_quoted_blocks<Isa, true, true>;
#elif defined(_WIN32)
  constexpr QuotedKernel linux_text = nullptr;
  constexpr QuotedKernel windows_text = convert_quoted_blocks<Isa, true, true>;
#else
  constexpr QuotedKernel linux_text = convert_quoted_blocks<Isa, false, false>;
  constexpr QuotedKernel windows_text = nullptr;
#endif
  return {{linux_text, nullptr, nullptr, windows_text}, count_line_feeds<Isa>, find_byte<Isa>, drop_null_fields<Isa>};
}

}  // namespace
}  // namespace tsv2csv
