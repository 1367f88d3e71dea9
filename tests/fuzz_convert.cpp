// libFuzzer target: every path and every chunking must give the reference's
// bytes.  The first byte chooses how many cut points follow (up to 7, two
// bytes each) and which mark, if any, goes before the rest (none, UTF-8,
// UTF-16LE, UTF-16BE), so that every mode is reached; the rest is the input.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "convert.h"

namespace {

using tsv2csv::Converter;
using tsv2csv::Path;
using tsv2csv::TextConventions;

std::string run(const std::uint8_t* in, std::size_t n, TextConventions text, Path path,
                const std::vector<std::size_t>& cuts) {
  Converter conv(text, path);
  std::string out;
  std::vector<unsigned char> buf;
  std::size_t pos = 0;
  auto feed = [&](std::size_t end) {
    // A copy of exactly the chunk, so that a read past its end is caught.
    std::vector<unsigned char> chunk(in + pos, in + end);
    buf.resize(Converter::max_output(chunk.size()));
    std::size_t len = conv.feed(chunk.data(), chunk.size(), buf.data());
    if (len > Converter::max_output(chunk.size())) std::abort();
    out.append(reinterpret_cast<char*>(buf.data()), len);
    pos = end;
  };
  for (std::size_t cut : cuts) feed(cut);
  feed(n);
  buf.resize(Converter::max_output(0));
  out.append(reinterpret_cast<char*>(buf.data()), conv.finish(buf.data()));
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::size_t ncuts = data[0] % 8;
  if (size < 1 + 2 * ncuts) return 0;
  static const std::string kMarks[] = {"", "\xef\xbb\xbf", "\xff\xfe", "\xfe\xff"};
  std::string input = kMarks[data[0] / 8 % 4];
  input.append(reinterpret_cast<const char*>(data) + 1 + 2 * ncuts, size - 1 - 2 * ncuts);
  const std::uint8_t* in = reinterpret_cast<const std::uint8_t*>(input.data());
  std::size_t n = input.size();
  std::vector<std::size_t> cuts;
  for (std::size_t k = 0; k < ncuts; ++k)
    cuts.push_back((std::size_t{data[1 + 2 * k]} | std::size_t{data[2 + 2 * k]} << 8) % (n + 1));
  std::sort(cuts.begin(), cuts.end());

  // Each kernel is built for every combination of the two conventions.
  for (TextConventions text :
       {TextConventions{}, TextConventions{true, true}, TextConventions{true, false}, TextConventions{false, true}}) {
    const std::string want = run(in, n, text, Path::reference, {});
    for (Path path : {Path::reference, Path::sse2, Path::ssse3, Path::avx2, Path::neon}) {
      if (!tsv2csv::path_supported(path)) continue;
      if (run(in, n, text, path, cuts) != want || run(in, n, text, path, {}) != want) std::abort();
    }
  }
  return 0;
}
