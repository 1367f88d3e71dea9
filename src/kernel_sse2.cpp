// SSE2, the x86-64 baseline and an option on 32-bit x86: find the special
// bytes 16 at a time, copy the runs between them, and leave dense blocks to
// the byte loop.
#include <emmintrin.h>

#include <cstdint>
#include <cstring>

#include "kernel.h"
#include "kernel_byte_loop.h"
#include "kernel_escapes.h"
#include "targets_x86.h"

// Needed on 32-bit x86, whose baseline has no SSE2.
#define SSE2 TSV2CSV_SSE2

namespace tsv2csv {

namespace {

// Up to this many special bytes in a block, the runs between them are
// copied; denser blocks go to the byte loop.  Measured with kernel_bench on
// the realistic data: 3 gave 1.06 GB/s, 6 gave 1.37, 10 gave 1.34 and 16 gave
// 1.32 (and halved the speed on all quotes).  Going to the byte loop only
// after the sixth run took fewer instructions on all tabs but ran at 0.3
// GiB/s against 0.6, side by side.
constexpr int kMaxRuns = 6;

// The x86-64 baseline has no popcnt instruction (the builtin is a call).
inline int count_bits16(unsigned x) {
  x = x - (x >> 1 & 0x5555);
  x = (x & 0x3333) + (x >> 2 & 0x3333);
  x = (x + (x >> 4)) & 0x0F0F;
  return static_cast<int>((x + (x >> 8)) & 0x1F);
}

SSE2 inline __m128i load16(const unsigned char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
SSE2 inline void store16(unsigned char* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// Copies the block, expanding the special bytes marked in mask (CRs only if
// a line feed follows).  Reads up to block[31], within the kernel's
// look-ahead.
template <bool kCrlf>
SSE2 inline unsigned char* copy_runs(const unsigned char* block, unsigned mask, unsigned char* out) {
  unsigned last = 0;
  while (mask != 0) {
    unsigned pos = static_cast<unsigned>(__builtin_ctz(mask));
    store16(out, load16(block + last));
    out += pos - last;
    unsigned char c = block[pos];  // read before the store, which might alias it
    std::uint32_t word = kMarkedTable<kCrlf>.word[c];
    std::memcpy(out, &word, 4);
    out += kMarkedTable<kCrlf>.len[c];
    last = pos + 1;
    mask &= mask - 1;
  }
  store16(out, load16(block + last));
  return out + (16 - last);
}

// The bytes of the block before its stop byte at `at`, whose special bytes
// are marked in mask (the stop's among them): the runs between them copied,
// or the byte loop where they are dense.  The block itself is read, not a
// padded copy: the runs' last store takes bytes past the stop, which are
// taken back, one each.
template <bool kCrlf>
SSE2 inline unsigned char* convert_before_stop(const unsigned char* block, unsigned mask, unsigned at,
                                               unsigned char* out) {
  const unsigned before = mask & ((1u << at) - 1);
  if (count_bits16(before) > kMaxRuns) return convert_block<kCrlf>(block, at, out);
  return copy_runs<kCrlf>(block, before, out) - (16 - at);
}

}  // namespace

// A block that holds a stop byte is converted up to the first one.  The
// quoted reading's kernel ends there; the escaped reading's takes the
// backslash's sequence and goes on after it (take_backslash), unless the
// converter must take it (before 0x1A where it ends the input).
template <bool kCrlf, bool kCtrlZ, unsigned char kStop>
SSE2 std::size_t convert_sse2(const unsigned char* in, std::size_t n, unsigned char*& out_ref) {
  unsigned char* out = out_ref;
  const __m128i tab = _mm_set1_epi8('\t'), lf = _mm_set1_epi8('\n');
  const __m128i quote = _mm_set1_epi8('"'), cr = _mm_set1_epi8('\r'), ctrl_z = _mm_set1_epi8(0x1A);
  const __m128i stop = _mm_set1_epi8(static_cast<char>(kStop));
  std::size_t i = 0;
  Escapes escapes;
  // A block after a backslash sequence begins where the sequence ends.
  for (std::size_t step = 16; n - i >= kKernelMinInput; i += step, step = 16) {
    const unsigned char* block = in + i;
    __m128i v = load16(block);
    // A CR is special only before a line feed; any other is content.
    __m128i drop = _mm_and_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(load16(block + 1), lf));
    __m128i special = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, tab), _mm_cmpeq_epi8(v, lf)),
                                   _mm_or_si128(_mm_cmpeq_epi8(v, quote), drop));
    if constexpr (kCtrlZ) special = _mm_or_si128(special, _mm_cmpeq_epi8(v, ctrl_z));
    // The quoted build's stop, a quote, is special already.
    __m128i is_stop = _mm_cmpeq_epi8(v, stop);
    if constexpr (kStop == '\\') special = _mm_or_si128(special, is_stop);
    auto mask = static_cast<unsigned>(_mm_movemask_epi8(special));
    if (mask == 0) {
      store16(out, v);
      out += 16;
    } else {
      if constexpr (kCtrlZ) {
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(v, ctrl_z)) != 0) break;  // left to the converter
      }
      if constexpr (kStop != 0) {
        if (auto stops = static_cast<unsigned>(_mm_movemask_epi8(is_stop)); stops != 0) {
          if constexpr (kStop == '\\') {
            const unsigned char* p = block;
            auto copy = [](unsigned char* to, const unsigned char* from) SSE2 { store16(to, load16(from)); };
            auto before = [&](unsigned char*& to) SSE2 {
              to = convert_before_stop<kCrlf>(block, mask, static_cast<unsigned>(__builtin_ctz(stops)), to);
            };
            const bool go_on = take_backslash<16, kCrlf, kCtrlZ>(p, mask, stops, escapes, out, copy, before);
            if (!go_on) {
              i = static_cast<std::size_t>(p - in);
              break;
            }
            step = static_cast<std::size_t>(p - block);
            continue;
          } else {
            const auto at = static_cast<unsigned>(__builtin_ctz(stops));
            if (at != 0) out = convert_before_stop<kCrlf>(block, mask, at, out);
            i += at;
            break;
          }
        }
      }
      if (count_bits16(mask) <= kMaxRuns) {
        out = copy_runs<kCrlf>(block, mask, out);
      } else {
        out = convert_block<kCrlf>(block, 16, out);
      }
    }
  }
  if constexpr (kStop == '\\') i = static_cast<std::size_t>(end_after_sequences(in, in + i, out) - in);
  out_ref = out;
  return i;
}

// One loop for either kind of line end.
template <bool kCrlf, bool kCtrlZ, unsigned char kStop, bool>
constexpr Kernel convert_sse2_build = convert_sse2<kCrlf, kCtrlZ, kStop>;

extern const KernelTable kSse2Kernels = TSV2CSV_KERNEL_TABLE(convert_sse2_build);

}  // namespace tsv2csv
