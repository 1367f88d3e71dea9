// The escaped reading inside the byte kernels: a backslash sequence decoded
// where the kernel finds it, so that the kernel goes on with the bytes after
// it instead of leaving for the reading's own loop (every 60 to 100 bytes of
// a database's prose).  Each kernel file includes its own copy (internal
// linkage), so none is compiled with another file's instruction set.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "kernel.h"
#include "kernel_tables.h"

namespace tsv2csv {
namespace {

// What a backslash and the byte after it are, by that byte.
enum class Sequence : unsigned char {
  itself,   // the backslash is itself, and the byte after it is read as usual
  content,  // the pair is the one content byte of its entry
  null,     // 'N': a NULL where it is all of its field
  stop,     // 0x1A where it ends the input: left to the converter
};

struct SequenceTable {
  std::array<Sequence, 256> kind{};
  std::array<unsigned char, 256> byte{};
};

constexpr SequenceTable make_sequence_table(bool ctrl_z) {
  SequenceTable t;
  auto content = [&t](unsigned char c, unsigned char b) {
    t.kind[c] = Sequence::content;
    t.byte[c] = b;
  };
  content('\\', '\\');
  content('t', '\t');
  content('n', '\n');
  content('r', '\r');
  content('0', '\0');
  content('b', '\b');
  content('f', '\f');
  content('v', '\v');
  // A tab, line feed or CR itself, as the servers of MySQL and MariaDB escape
  // them.
  content('\t', '\t');
  content('\n', '\n');
  content('\r', '\r');
  t.kind['N'] = Sequence::null;
  if (ctrl_z) t.kind[0x1A] = Sequence::stop;
  return t;
}

template <bool kCtrlZ>
inline constexpr SequenceTable kSequences = make_sequence_table(kCtrlZ);

// Where the kernel stands in the escaped text: the end of the last sequence
// whose byte is content, so that a tab or line feed just before a backslash is
// known to end a field only if it is not that byte.
struct Escapes {
  const unsigned char* content_end = nullptr;
};

// The backslash at q, with the output of every byte before it written and
// q[-1] the kernel's own input, through q[3] (the kernel's look-ahead).
// Writes the sequence's output and returns where the kernel goes on; returns
// q where the converter must take the backslash (0x1A after it, where it
// ends the input).  A NULL takes back the opening quote that the tab or line
// feed before it wrote, and a tab or line end after it writes no closing one.
template <bool kCrlf, bool kCtrlZ>
inline const unsigned char* take_sequence(const unsigned char* q, Escapes& e, unsigned char*& out) {
  const unsigned char c = q[1];
  switch (kSequences<kCtrlZ>.kind[c]) {
    case Sequence::content:
      *out++ = kSequences<kCtrlZ>.byte[c];
      e.content_end = q + 2;
      return q + 2;
    case Sequence::stop:
      return q;
    case Sequence::null: {
      if ((q[-1] != '\t' && q[-1] != '\n') || q == e.content_end) break;
      const unsigned char* end = q + 2;
      if (kCtrlZ && (*end == 0x1A || (*end == '\r' && end[1] == 0x1A))) return q;
      if (*end == '\r' && end[1] == '\n') ++end;
      if (*end == '\t') {
        std::memcpy(out - 1, ",\"", 2);
        ++out;
        return end + 1;
      }
      if (*end == '\n') {
        // The only field of its record: an empty string, as its line end
        // then writes it.
        if (q[-1] == '\n') return q + 2;
        if constexpr (kCrlf) {
          std::memcpy(out - 1, "\r\n\"", 3);
          out += 2;
        } else {
          std::memcpy(out - 1, "\n\"", 2);
          ++out;
        }
        return end + 1;
      }
      break;
    }
    case Sequence::itself:
      break;
  }
  *out++ = '\\';
  return q + 1;
}

// Where a run of backslashes pairs: each pair is one backslash.
alignas(32) constexpr unsigned char kBackslashes[32] = {
    '\\', '\\', '\\', '\\', '\\', '\\', '\\', '\\', '\\', '\\', '\\', '\\', '\\', '\\', '\\', '\\',
    '\\', '\\', '\\', '\\', '\\', '\\', '\\', '\\', '\\', '\\', '\\', '\\', '\\', '\\', '\\', '\\'};

// The rest of a block of kBlock bytes at p from q, just after a sequence: the
// bytes up to each special byte are copied, and tabs, line feeds, quotes and
// the next sequences written one by one, so that text dense with escapes (a
// NULL in every field, a run of escaped backslashes) costs a few
// instructions a sequence, not a pass of the kernel's loop each.  Returns
// true, p where the kernel goes on: the block's end, after a sequence that
// crosses it, or at a CR (the kernel leaves a block with 0x1A to the
// converter, so no other special byte comes here); or false, p at a
// backslash the converter must take.
template <unsigned kBlock, bool kCrlf, bool kCtrlZ, class Copy>
inline __attribute__((always_inline)) bool walk_block(const unsigned char*& p, const unsigned char* q, unsigned special,
                                                      unsigned stops, Escapes& e, unsigned char*& out, Copy copy) {
  const unsigned char* const block_end = p + kBlock;
  // As far as runs of backslashes and of NULLs go on past the block: the
  // kernel may read kKernelMinInput bytes from its block, and a sequence
  // after them looks 3 bytes ahead.
  const unsigned char* const reach = p + kKernelMinInput - 4;
  while (q < block_end) {
    const auto off = static_cast<unsigned>(q - p);
    const unsigned rest = special >> off;
    if (rest == 0) {
      copy(out, q);
      out += block_end - q;
      q = block_end;
      break;
    }
    const auto gap = static_cast<unsigned>(__builtin_ctz(rest));
    copy(out, q);
    out += gap;
    q += gap;
    if (*q != '\\') {
      if (*q == '\r') {  // the kernel's
        p = q;
        return true;
      }
      // A tab, line feed or quote, as the byte loop writes it.
      std::memcpy(out, &kByteTable<kCrlf>.word[*q], 4);
      out += kByteTable<kCrlf>.len[*q++];
      continue;
    }
    const unsigned char c = q[1];
    if (c == '\\') {
      // A run of backslashes pairs from its first (64 bits, for a block of
      // 32 backslashes).
      const auto run = static_cast<unsigned>(__builtin_ctzll(~std::uint64_t{stops >> (q - p)}));
      copy(out, kBackslashes);
      out += run / 2;
      q += run & ~1u;
      if (run % 2 == 0 && q == block_end) {
        // To the block's end: the run goes on 8 bytes at a time as far as
        // the kernel may read (SSSE3, a run of escaped backslashes: 7.6
        // against 3.6 instructions a byte, where a pass took 16 bytes).
        while (q + 8 <= reach) {
          std::uint64_t w;
          std::memcpy(&w, q, 8);
          if (w != 0x5C5C5C5C5C5C5C5Cu) break;
          std::memcpy(out, kBackslashes, 4);
          out += 4;
          q += 8;
        }
      }
      e.content_end = q;
      if (run % 2 == 0) continue;
    } else if (kSequences<kCtrlZ>.kind[c] == Sequence::content) {
      *out++ = kSequences<kCtrlZ>.byte[c];
      q += 2;
      e.content_end = q;
      continue;
    } else if (c == 'N' && q[2] == '\t' && q[-1] == '\t' && q != e.content_end) {
      // NULL fields after a tab, as a table of NULLs has them: each a comma.
      do {
        out[-1] = ',';
        *out++ = '"';
        q += 3;
      } while (q + 3 <= reach && q[0] == '\\' && q[1] == 'N' && q[2] == '\t');
      continue;
    }
    const unsigned char* next = take_sequence<kCrlf, kCtrlZ>(q, e, out);
    if (next == q) {
      p = q;
      return false;
    }
    q = next;
  }
  p = q;
  return true;
}

// A block of kBlock bytes at p that holds a backslash, the first of stops
// (special marks all its special bytes, the backslash among them).  The bytes
// before it are written: as they are where they are plain (copy(out, p)
// copies the block), else by before(out), the kernel's conversion of them.
// Then its sequence is taken, and the kernel goes on after it (returns true,
// p there), unless the converter must take the backslash, before 0x1A where
// it ends the input.  Where a content sequence leaves the rest of the block
// plain, the rest is copied too and the kernel goes on at the next block;
// else the rest of the block is walked (walk_block).
template <unsigned kBlock, bool kCrlf, bool kCtrlZ, class Copy, class Before>
inline __attribute__((always_inline)) bool take_backslash(const unsigned char*& p, unsigned special, unsigned stops,
                                                          Escapes& e, unsigned char*& out, Copy copy, Before before) {
  const auto at = static_cast<unsigned>(__builtin_ctz(stops));
  const unsigned char* q = p + at;
  if ((special & ((1u << at) - 1)) == 0) {
    copy(out, p);
    out += at;
  } else {
    before(out);
  }
  if (kSequences<kCtrlZ>.kind[q[1]] == Sequence::content && at < kBlock - 2 && (special >> (at + 2)) == 0) {
    *out++ = kSequences<kCtrlZ>.byte[q[1]];
    copy(out, q + 2);
    out += kBlock - 2 - at;
    e.content_end = q + 2;
    p += kBlock;
    return true;
  }
  const unsigned char* next = take_sequence<kCrlf, kCtrlZ>(q, e, out);
  if (next == q) {
    p = q;
    return false;
  }
  // Without another backslash in the block the kernel's loop takes the rest,
  // as it would without the sequence (escaped: 9.7 against 12.4
  // mispredictions a KB walked, prose-escaped 33.2 against 34.9).
  if (next >= p + kBlock || (stops >> (next - p)) == 0) {
    p = next;
    return true;
  }
  return walk_block<kBlock, kCrlf, kCtrlZ>(p, next, special, stops, e, out, copy);
}

// Where the kernel ends: never just after a sequence whose byte is a tab, a
// line feed or a CR, which the converter would take for a separator or the
// start of a line end; such sequences are taken back and left to the
// reading.  A backslash ends such a sequence where an odd run of them ends
// just before its byte: the kernel, whose input never begins inside a
// sequence, paired the run from its first.
inline const unsigned char* end_after_sequences(const unsigned char* in, const unsigned char* p, unsigned char*& out) {
  while (p - in >= 2 && p[-2] == '\\' && (p[-1] == '\t' || p[-1] == '\n' || p[-1] == '\r')) {
    const unsigned char* run = p - 2;
    while (run > in && run[-1] == '\\') --run;
    if ((p - 2 - run) % 2 != 0) break;
    p -= 2;
    --out;
  }
  return p;
}

}  // namespace
}  // namespace tsv2csv
