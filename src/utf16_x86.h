// The x86 UTF-16 to UTF-8 kernel, written once over the vector operations of
// simd_x86.h and included by utf16_ssse3.cpp and utf16_avx2.cpp, each inside
// its own namespace with its width's operations and TSV2CSV_SIMD_TARGET.
// A vector holds kUnits units.  Windows of units below U+0080 are narrowed
// with packs.  In other windows each vector of characters below U+0800
// builds each character's UTF-8 in a 2-byte lane and compacts eight lanes a
// shuffle, ASCII among them, and each other vector of BMP characters uses
// 4-byte lanes, four to a shuffle (utf16_tables.h).  Vectors with
// surrogates, and the end mark where it ends the input, are left to the
// reference.
// No include guard: each includer takes its own copy.
// The layer is inlined to the instructions a kernel per width would use.
// The blocks this kernel replaced, first ported onto it from the two files
// that held them, took 3.0-3.6 % more instructions on AVX2 and 2.8-3.4 % on
// SSSE3 (callgrind, export-mix and realistic-utf16): one test of a unit's
// range for both widths, where the AVX2 file had used an unsigned maximum
// that SSSE3 lacks.  This kernel was written on the layer from the start.

#define TARGET TSV2CSV_SIMD_TARGET

constexpr unsigned kUnits = kBytes / 2;
using Units = Utf16Constants<kUnits>;

TARGET inline Vec vec(const std::uint16_t* p) { return load_aligned(p); }
// Units that have none of the mask's bits: a compare result.
TARGET inline Vec without(Vec v, const std::uint16_t* mask) { return cmpeq16(and_(v, vec(mask)), zero()); }

template <bool kBigEndian>
TARGET inline Vec load_units(const unsigned char* p) {
  const Vec v = load(p);
  return kBigEndian ? swap_bytes16(v) : v;
}

// kUnits characters below U+0800 to UTF-8.
TARGET inline unsigned char* put_two(Vec v, const Units* u, unsigned char* o) {
  const Vec two = or_(or_(and_(shl16<8>(v), vec(u->low6)), shr16<6>(v)), vec(u->c0));
  const Vec ge80 = cmpgt16(v, vec(u->x7f));  // no unit here is negative as a signed one
  const Vec lanes = blend(v, two, ge80);
  // A bit a character: a byte of keys in each 16 bits, one for each 128-bit lane.
  const std::uint32_t keys = movemask(packs16(ge80, zero()));
  const Utf8Compaction2& t = kUtf8Compaction2;
  const unsigned char* index[kLanes128];
  for (unsigned j = 0; j < kLanes128; ++j) index[j] = t.shuffle[keys >> 16 * j & 0xFF].data();
  const Vec packed = shuffle(lanes, load_lanes(index));
  store_lane<0>(o, packed);
  o += t.len[keys & 0xFF];
  if constexpr (kLanes128 > 1) {
    store_lane<1>(o, packed);
    o += t.len[keys >> 16 & 0xFF];
  }
  return o;
}

// kUnits BMP characters, none a surrogate, to UTF-8.
TARGET inline unsigned char* put_bmp(Vec v, const Units* u, unsigned char* o) {
  const Vec lt80 = without(v, u->below80), lt800 = without(v, u->below800);
  // Bytes 0 and 1 of each character's UTF-8 in one unit, byte 2 in another.
  const Vec shr6 = shr16<6>(v);
  const Vec two = or_(or_(and_(shl16<8>(v), vec(u->low6)), shr6), vec(u->c0));
  const Vec three = or_(or_(and_(shl16<8>(shr6), vec(u->low6)), shr16<12>(v)), vec(u->e0));
  const Vec last = or_(and_(v, vec(u->low6_bits)), vec(u->cont));
  const Vec head = blend(blend(three, two, lt800), v, lt80);
  const Vec lanes_lo = unpacklo16(head, last);  // characters 0-3 of each 128-bit lane
  const Vec lanes_hi = unpackhi16(head, last);  // 4-7
  // Two bits a character, a byte of keys for each four: bit 0 for at least
  // U+0080, bit 1 for at least U+0800.
  const Vec low_byte = vec(u->low_byte);
  const std::uint32_t keys = ~movemask(or_(and_(lt80, low_byte), andnot(low_byte, lt800)));
  const Utf8Compaction& t = kUtf8Compaction;
  const unsigned char* index_lo[kLanes128];
  const unsigned char* index_hi[kLanes128];
  for (unsigned j = 0; j < kLanes128; ++j) {
    index_lo[j] = t.shuffle[keys >> 16 * j & 0xFF].data();
    index_hi[j] = t.shuffle[keys >> (16 * j + 8) & 0xFF].data();
  }
  const Vec lo = shuffle(lanes_lo, load_lanes(index_lo));
  const Vec hi = shuffle(lanes_hi, load_lanes(index_hi));
  store_lane<0>(o, lo);
  o += t.len[keys & 0xFF];
  store_lane<0>(o, hi);
  o += t.len[keys >> 8 & 0xFF];
  if constexpr (kLanes128 > 1) {
    store_lane<1>(o, lo);
    o += t.len[keys >> 16 & 0xFF];
    store_lane<1>(o, hi);
    o += t.len[keys >> 24];
  }
  return o;
}

// Units the reference must take: surrogates, and 0x001A where it ends the
// input.  A compare result.
template <bool kCtrlZ>
TARGET inline Vec stops(Vec v, const Units* u) {
  const Vec surrogates = cmpeq16(and_(v, vec(u->surrogate_bits)), vec(u->surrogate));
  return kCtrlZ ? or_(surrogates, cmpeq16(v, vec(u->ctrl_z))) : surrogates;
}

// Units a window.  The kernel branches on the text at two tests only: is
// the window ASCII, and does a vector of the others need three bytes for a
// character.  Mostly-ASCII text with a character beyond it every few dozen
// answers the first the same way window after window, where blocks of 16
// units flip between ASCII, two bytes and three.  Measured against those
// blocks (one test for 32 units of ASCII, then three ways for each 16), AVX2,
// 8.4 M characters of export-mix / realistic-utf16:
//   callgrind mispredictions, UTF-16 less its UTF-8 twin: 319 K / 280 K
//     before, 155 K / 130 K here, of which 65 K are the exits of the loop
//     over a window's vectors, which callgrind's predictor has no history to
//     learn; in memory, GiB/s of input: 2.49 / 2.45 before, 3.29 / 3.22 here.
// Tried and measured worse: every vector of a window that is not ASCII
// through the 4-byte lanes, with no test of widths (47 K mispredictions, but
// 2.3 GiB/s: twice the instructions); windows of 64 units; a second test for
// ASCII on each half of a window.
constexpr unsigned kWindowUnits = 128;
constexpr unsigned kVectors = kWindowUnits / kUnits;

// One vector's units to UTF-8 at o; false, with nothing written, where one
// is a unit the reference must take.
template <bool kCtrlZ>
TARGET inline bool put_vector(Vec v, const Units* u, unsigned char*& o) {
  if (!none_and(v, vec(u->below800))) {
    if (any(stops<kCtrlZ>(v, u))) return false;
    o = put_bmp(v, u, o);
  } else {
    if (kCtrlZ && any(cmpeq16(v, vec(u->ctrl_z)))) return false;
    o = put_two(v, u, o);
  }
  return true;
}

template <bool kBigEndian, bool kCtrlZ>
TARGET std::size_t utf16_kernel(const unsigned char* in, std::size_t n, unsigned char*& out) {
  const Units* u = utf16_constants<kUnits>();
  const unsigned char* p = in;
  const unsigned char* const end = in + n;
  unsigned char* o = out;
  while (static_cast<std::size_t>(end - p) >= 2 * kWindowUnits) {
    Vec all = load_units<kBigEndian>(p);
#pragma GCC unroll 16
    for (unsigned i = 1; i < kVectors; ++i) all = or_(all, load_units<kBigEndian>(p + i * kBytes));
    bool ascii = none_and(all, vec(u->below80));
    if (kCtrlZ && ascii) {
      Vec z = zero();
#pragma GCC unroll 16
      for (unsigned i = 0; i < kVectors; ++i)
        z = or_(z, cmpeq16(load_units<kBigEndian>(p + i * kBytes), vec(u->ctrl_z)));
      ascii = !any(z);
    }
    if (ascii) {
#pragma GCC unroll 16
      for (unsigned i = 0; i < kVectors; i += 2)
        store(o + i * kUnits,
              narrow16(load_units<kBigEndian>(p + i * kBytes), load_units<kBigEndian>(p + (i + 1) * kBytes)));
      o += kWindowUnits;
      p += 2 * kWindowUnits;
      continue;
    }
    for (unsigned i = 0; i < kVectors; ++i, p += kBytes)
      if (!put_vector<kCtrlZ>(load_units<kBigEndian>(p), u, o)) goto done;
  }
  // The last bytes, vector by vector.
  while (static_cast<std::size_t>(end - p) >= kBytes && put_vector<kCtrlZ>(load_units<kBigEndian>(p), u, o))
    p += kBytes;
done:
  out = o;
  return static_cast<std::size_t>(p - in);
}

#undef TARGET
