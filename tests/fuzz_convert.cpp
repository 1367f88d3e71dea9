// libFuzzer target: every path and every chunking must give the reference's
// bytes.  The first byte chooses how many cut points follow (up to 7, two
// bytes each), which mark, if any, goes before the rest (none, UTF-8,
// UTF-16LE, UTF-16BE), so that every mode is reached, and the reading (plain,
// quoted, escaped); the rest is the input.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "convert.h"
#include "feed_chunks.h"

namespace {

using tsv2csv::Path;
using tsv2csv::Reading;
using tsv2csv::TextConventions;

// The chunk sizes between sorted cut points.
tsv2csv::test::Fed run(const std::string& input, TextConventions text, Path path, Reading reading,
                       const std::vector<std::size_t>& cuts) {
  std::vector<std::size_t> sizes;
  std::size_t pos = 0;
  for (std::size_t cut : cuts) {
    sizes.push_back(cut - pos);
    pos = cut;
  }
  tsv2csv::test::Fed r = tsv2csv::test::feed_chunks(input, text, path, sizes, {}, reading);
  if (!r.within_bounds) std::abort();
  return r;
}

bool same(const tsv2csv::test::Fed& a, const tsv2csv::test::Fed& b) {
  return a.out == b.out && a.text_after_quote_line == b.text_after_quote_line && a.open_quote_line == b.open_quote_line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::size_t ncuts = data[0] % 8;
  if (size < 1 + 2 * ncuts) return 0;
  static const std::string kMarks[] = {"", "\xef\xbb\xbf", "\xff\xfe", "\xfe\xff"};
  std::string input = kMarks[data[0] / 8 % 4];
  static const Reading kReadings[] = {Reading::plain, Reading::quoted, Reading::escaped, Reading::quoted};
  const Reading reading = kReadings[data[0] / 32 % 4];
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
    const tsv2csv::test::Fed want = run(input, text, Path::reference, reading, {});
    for (Path path : paths) {
      if (!same(run(input, text, path, reading, cuts), want) || !same(run(input, text, path, reading, {}), want))
        std::abort();
    }
  }
  return 0;
}
