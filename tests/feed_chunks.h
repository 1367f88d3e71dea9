// Feeds a converter its input in chunks, as the program's reads do, and
// collects all it writes; and the paths and conventions to feed it through.
// Shared by the tests and the fuzz target.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "convert.h"
#include "kernel.h"

namespace tsv2csv::test {

using tsv2csv::path_name;

// The paths with vector code, whether or not this build and CPU run them.
inline std::vector<Path> vector_paths() {
  std::vector<Path> paths;
  for (const NamedPath& p : kPaths)
    if (p.path != Path::reference) paths.push_back(p.path);
  return paths;
}

// The paths that this build and CPU run.
inline std::vector<Path> supported_paths(bool with_reference = true) {
  std::vector<Path> paths;
  for (const NamedPath& p : kPaths)
    if ((with_reference || p.path != Path::reference) && path_supported(p.path)) paths.push_back(p.path);
  return paths;
}

// The conventions of the two platforms' text: POSIX, and Windows (CR LF line
// ends, Ctrl-Z the end of the input).
inline constexpr TextConventions kPosix{};
inline constexpr TextConventions kWindows{true, true};

// What the tests put after each chunk: as many bytes as a kernel may look
// ahead, all of which would show in the output if one were read.  As UTF-16
// units, a tab, a line feed, an unpaired high surrogate and others; then every
// byte the byte loop or a reading treats apart, over and over.
inline const std::string& poison() {
  static const std::string p = [] {
    std::string s("\t\0\n\0\"\x1a\r\0\0\xd8\xd8\0", 12);
    while (s.size() < kKernelMinInput) s += "\t\n\r\"\x1a\\N"[s.size() % 7];
    return s;
  }();
  return p;
}

struct Fed {
  std::string out;
  bool half_unit = false;
  bool unpaired_surrogate = false;
  std::uint64_t text_after_quote_line = 0, open_quote_line = 0;
  bool within_bounds = true;  // no feed wrote more than max_output() promises
};

// Chunks of the given sizes (the rest in one last chunk), each copied into a
// buffer of its own and followed by `padding`: bytes that must never be read.
// With no padding, a read past a chunk is caught by AddressSanitizer.
inline Fed feed_chunks(const std::string& input, TextConventions text, Path path, const std::vector<std::size_t>& sizes,
                       const std::string& padding = {}, Reading reading = Reading::plain) {
  Converter conv(text, path, reading);
  Fed r;
  std::vector<unsigned char> chunk, buf;
  std::size_t pos = 0;
  auto feed = [&](std::size_t n) {
    chunk.assign(input.begin() + static_cast<std::ptrdiff_t>(pos),
                 input.begin() + static_cast<std::ptrdiff_t>(pos + n));
    chunk.insert(chunk.end(), padding.begin(), padding.end());
    buf.assign(Converter::max_output(n), 0);
    std::size_t len = conv.feed(chunk.data(), n, buf.data());
    r.within_bounds &= len <= Converter::max_output(n);
    r.out.append(reinterpret_cast<char*>(buf.data()), len);
    pos += n;
  };
  for (std::size_t n : sizes) feed(std::min(n, input.size() - pos));
  feed(input.size() - pos);
  buf.assign(Converter::max_output(0), 0);
  r.out.append(reinterpret_cast<char*>(buf.data()), conv.finish(buf.data()));
  r.half_unit = conv.ended_with_half_unit();
  r.unpaired_surrogate = conv.had_unpaired_surrogate();
  r.text_after_quote_line = conv.text_after_quote_line();
  r.open_quote_line = conv.open_quote_line();
  return r;
}

}  // namespace tsv2csv::test
