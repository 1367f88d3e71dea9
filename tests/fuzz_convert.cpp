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
#include "feed_chunks.h"

namespace {

using tsv2csv::Path;
using tsv2csv::TextConventions;

// The chunk sizes between sorted cut points.
std::string run(const std::string& input, TextConventions text, Path path, const std::vector<std::size_t>& cuts) {
  std::vector<std::size_t> sizes;
  std::size_t pos = 0;
  for (std::size_t cut : cuts) {
    sizes.push_back(cut - pos);
    pos = cut;
  }
  tsv2csv::test::Fed r = tsv2csv::test::feed_chunks(input, text, path, sizes);
  if (!r.within_bounds) std::abort();
  return r.out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::size_t ncuts = data[0] % 8;
  if (size < 1 + 2 * ncuts) return 0;
  static const std::string kMarks[] = {"", "\xef\xbb\xbf", "\xff\xfe", "\xfe\xff"};
  std::string input = kMarks[data[0] / 8 % 4];
  input.append(reinterpret_cast<const char*>(data) + 1 + 2 * ncuts, size - 1 - 2 * ncuts);
  std::size_t n = input.size();
  std::vector<std::size_t> cuts;
  for (std::size_t k = 0; k < ncuts; ++k)
    cuts.push_back((std::size_t{data[1 + 2 * k]} | std::size_t{data[2 + 2 * k]} << 8) % (n + 1));
  std::sort(cuts.begin(), cuts.end());

  static const std::vector<Path> paths = tsv2csv::test::supported_paths();
  // Each kernel is built for every combination of the two conventions.
  for (TextConventions text :
       {TextConventions{}, TextConventions{true, true}, TextConventions{true, false}, TextConventions{false, true}}) {
    const std::string want = run(input, text, Path::reference, {});
    for (Path path : paths) {
      if (run(input, text, path, cuts) != want || run(input, text, path, {}) != want) std::abort();
    }
  }
  return 0;
}
