// In-memory throughput of every conversion path under both text conventions,
// on the first MiBs of each file that bench/gen_data.py writes; then the
// quoted and escaped readings on their sets, beside the default reading of
// the same bytes.
// Usage: kernel_bench [data folder, default build/bench-data] [seconds per figure, default 0.5]
//                     [MiB of each file, default 16: less for a smoke run under an emulator]
// Prints a Markdown table: GiB/s of input, the median of repeated conversions
// of the whole sample, and where the platform has a time-stamp counter, its
// ticks per input byte in brackets; then each path's ratios of those figures.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "convert.h"
#include "kernel.h"
#include "ticks.h"

namespace {

using tsv2csv::Converter;
using tsv2csv::kPaths;
using tsv2csv::NamedPath;
using tsv2csv::Path;
using tsv2csv::path_name;
using tsv2csv::Reading;
using tsv2csv::TextConventions;
using Clock = std::chrono::steady_clock;

constexpr bool kEmulated = TSV2CSV_BENCH_EMULATED;
constexpr std::size_t kChunk = 256 * 1024;  // as the program reads
constexpr std::size_t kMinSamples = 5;

struct Figure {
  double gib_per_s;
  double ticks_per_byte;
  double spread;  // slowest conversion over the fastest
};

// Read once at the end, so that no conversion can be left out.
std::size_t total_written = 0;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  std::size_t mid = v.size() / 2;
  return v.size() % 2 ? v[mid] : (v[mid - 1] + v[mid]) / 2;
}

Figure measure(Path path, TextConventions text, const std::vector<unsigned char>& data, double min_seconds,
               Reading reading = Reading::plain) {
  std::vector<unsigned char> out(Converter::max_output(kChunk));
  std::vector<double> seconds, ticks;
  const Clock::time_point begin = Clock::now();
  // The first conversion warms the caches and is not counted.
  for (bool warm = false;; warm = true) {
    Converter conv(text, path, reading);
    const Clock::time_point t0 = Clock::now();
    const unsigned long long k0 = bench::ticks();
    for (std::size_t pos = 0; pos < data.size() && !conv.ended(); pos += kChunk) {
      total_written += conv.feed(data.data() + pos, std::min(kChunk, data.size() - pos), out.data());
    }
    total_written += conv.finish(out.data());
    const unsigned long long k1 = bench::ticks();
    const Clock::time_point t1 = Clock::now();
    if (!warm) continue;
    seconds.push_back(std::chrono::duration<double>(t1 - t0).count());
    ticks.push_back(static_cast<double>(k1 - k0));
    if (seconds.size() >= kMinSamples && std::chrono::duration<double>(t1 - begin).count() >= min_seconds) break;
  }
  const auto bytes = static_cast<double>(data.size());
  const auto [fastest, slowest] = std::minmax_element(seconds.begin(), seconds.end());
  return {bytes / median(seconds) / (1 << 30), median(ticks) / bytes, *slowest / *fastest};
}

// A table's cell: GiB/s, and ticks a byte in brackets where there are ticks.
void print_cell(const Figure& fig) {
  if (bench::has_ticks()) {
    std::printf(" %.2f (%.2f) |", fig.gib_per_s, fig.ticks_per_byte);
  } else {
    std::printf(" %.2f |", fig.gib_per_s);
  }
}

// Both platforms' text conventions, by the names the tables give them.
const struct {
  const char* name;
  TextConventions text;
} kConventions[] = {{"Linux", {}}, {"Windows", {true, true}}};

// The ratios the kernels are tuned for, from the figures of the table: each
// path's Windows conventions and CR LF input against LF text under Linux
// conventions, and each path against SSE2 on realistic data.
void print_ratios(const std::map<std::string, double>& rate) {
  auto get = [&](const char* shape, const char* text, const char* path) {
    auto it = rate.find(std::string(shape) + text + path);
    return it == rate.end() ? 0.0 : it->second;
  };
  std::printf(
      "\n| path | realistic, Windows / Linux | CR LF input / LF input, Linux | CR LF input, Windows / LF input, Linux "
      "| realistic, Linux: over SSE2 |\n|---|---|---|---|---|\n");
  for (const NamedPath& p : kPaths) {
    const double lf = get("realistic", "Linux", p.name), sse2 = get("realistic", "Linux", path_name(Path::sse2));
    if (p.path == Path::reference || lf == 0) continue;
    std::printf("| %s | %.2f | %.2f | %.2f | %.2f |\n", p.name, get("realistic", "Windows", p.name) / lf,
                get("realistic-crlf", "Linux", p.name) / lf, get("realistic-crlf", "Windows", p.name) / lf,
                sse2 > 0 ? lf / sse2 : 0.0);
  }
}

// Each UTF-16 set's rate of input bytes over that of its UTF-8 twin, the
// same records as UTF-8 (realistic-crlf holds the rows of realistic-utf16).
void print_utf16_ratios(const std::map<std::string, double>& rate) {
  const struct {
    const char* utf16;
    const char* utf8;
  } twins[] = {{"realistic-utf16", "realistic-crlf"}, {"cjk-utf16", "cjk-utf8"}, {"export-mix-utf16", "export-mix"}};
  std::printf("\n| path | text |");
  for (const auto& t : twins) std::printf(" %s / %s |", t.utf16, t.utf8);
  std::printf("\n|---|---|");
  for (std::size_t i = 0; i < std::size(twins); ++i) std::printf("---|");
  std::printf("\n");
  for (const NamedPath& p : kPaths) {
    for (const auto& c : kConventions) {
      auto get = [&](const char* shape) {
        auto it = rate.find(std::string(shape) + c.name + p.name);
        return it == rate.end() ? 0.0 : it->second;
      };
      if (get(twins[0].utf8) == 0) continue;
      std::printf("| %s | %s |", p.name, c.name);
      for (const auto& t : twins) std::printf(" %.2f |", get(t.utf8) > 0 ? get(t.utf16) / get(t.utf8) : 0.0);
      std::printf("\n");
    }
  }
}

// The first bytes of a file of bench/gen_data.py, or empty where it is short.
std::vector<unsigned char> read_sample(const std::string& folder, const char* shape, std::size_t size) {
  std::ifstream f(folder + "/" + shape + ".tsv", std::ios::binary);
  std::vector<unsigned char> data(size);
  if (!f.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(size))) data.clear();
  return data;
}

// The quoted and escaped readings on the sets written in their forms, each
// beside the default reading of the same bytes, and the default reading of
// the plain rows (`rate`, from the first table): realistic-crlf for the
// quoted sets, whose records end in CR LF as Python's csv writes them, and
// realistic for the escaped one; then Windows text over Linux text for
// every set, `plain_shapes` those of the first table.  Returns false where a
// set is missing.
bool print_readings(const std::string& folder, std::size_t size, const std::vector<Path>& paths, double min_seconds,
                    const std::vector<std::string>& plain_shapes, const std::map<std::string, double>& rate,
                    std::vector<double>& spreads) {
  const struct {
    const char* shape;
    const char* option;
    Reading reading;
    const char* plain;
  } sets[] = {{"quoted-minimal", "--quoted", Reading::quoted, "realistic-crlf"},
              {"quoted-all", "--quoted", Reading::quoted, "realistic-crlf"},
              {"escaped", "--escaped", Reading::escaped, "realistic"},
              // One text-heavy table as exports write it, with no plain twin.
              {"prose-minimal", "--quoted", Reading::quoted, nullptr},
              {"prose-minimal-crlf", "--quoted", Reading::quoted, nullptr},
              {"prose-text-quoted", "--quoted", Reading::quoted, nullptr},
              {"prose-text-quoted-crlf", "--quoted", Reading::quoted, nullptr},
              {"prose-escaped", "--escaped", Reading::escaped, nullptr},
              {"prose-escaped-crlf", "--escaped", Reading::escaped, nullptr}};

  std::string header = "| data | reading | text |", rule = "|---|---|---|";
  for (Path path : paths) {
    header += std::string(" ") + path_name(path) + " |";
    rule += "---|";
  }
  std::printf("\nThe readings: the first %zu MiB of each set written in their forms, in the same feeds.\n\n%s\n%s\n",
              size >> 20, header.c_str(), rule.c_str());
  std::map<std::string, double> read_rate;  // by shape, reading, conventions and path name
  for (const auto& set : sets) {
    const std::vector<unsigned char> data = read_sample(folder, set.shape, size);
    if (data.empty()) {
      std::fprintf(stderr, "kernel_bench: cannot read %zu MiB of %s/%s.tsv (run bench/gen_data.py)\n", size >> 20,
                   folder.c_str(), set.shape);
      return false;
    }
    for (const auto& c : kConventions) {
      for (const Reading reading : {Reading::plain, set.reading}) {
        const char* option = reading == Reading::plain ? "default" : set.option;
        std::printf("| %s | %s | %s |", set.shape, option, c.name);
        for (Path path : paths) {
          const Figure fig = measure(path, c.text, data, min_seconds, reading);
          spreads.push_back(fig.spread);
          read_rate[std::string(set.shape) + option + c.name + path_name(path)] = fig.gib_per_s;
          print_cell(fig);
        }
        std::printf("\n");
        std::fflush(stdout);
      }
    }
  }

  // Each set's reading over the default reading of the same bytes, then over
  // the default reading of the plain rows, where the set has them.
  std::size_t twins = 0;
  std::printf("\n| path | text |");
  for (const auto& set : sets) std::printf(" %s: %s / default |", set.shape, set.option);
  for (const auto& set : sets) {
    if (set.plain == nullptr) continue;
    std::printf(" %s: %s / %s, default |", set.shape, set.option, set.plain);
    ++twins;
  }
  std::printf("\n|---|---|");
  for (std::size_t i = 0; i < std::size(sets) + twins; ++i) std::printf("---|");
  std::printf("\n");
  auto get = [](const std::map<std::string, double>& m, const std::string& key) {
    auto it = m.find(key);
    return it == m.end() ? 0.0 : it->second;
  };
  auto ratio = [](double a, double b) { return b > 0 && a > 0 ? a / b : 0.0; };
  for (Path path : paths) {
    if (path == Path::reference) continue;
    for (const auto& c : kConventions) {
      std::printf("| %s | %s |", path_name(path), c.name);
      const std::string at = std::string(c.name) + path_name(path);
      auto own = [&](const auto& set) { return get(read_rate, set.shape + std::string(set.option) + at); };
      for (const auto& set : sets)
        std::printf(" %.2f |", ratio(own(set), get(read_rate, set.shape + ("default" + at))));
      for (const auto& set : sets) {
        if (set.plain != nullptr) std::printf(" %.2f |", ratio(own(set), get(rate, set.plain + at)));
      }
      std::printf("\n");
    }
  }

  // Windows text over Linux text for every set of both tables, the default
  // reading and the set's reading: what the Windows program's conventions
  // cost on the same bytes.
  std::printf("\nWindows text over Linux text, GiB/s in memory (1.00: as fast):\n\n| data | reading |");
  for (Path path : paths) {
    if (path != Path::reference) std::printf(" %s |", path_name(path));
  }
  std::printf("\n|---|---|");
  for (Path path : paths) {
    if (path != Path::reference) std::printf("---|");
  }
  std::printf("\n");
  auto windows_row = [&](const std::string& shape, const char* option, const std::map<std::string, double>& m,
                         const std::string& key) {
    std::printf("| %s | %s |", shape.c_str(), option);
    for (Path path : paths) {
      if (path == Path::reference) continue;
      std::printf(" %.2f |", ratio(get(m, key + "Windows" + path_name(path)), get(m, key + "Linux" + path_name(path))));
    }
    std::printf("\n");
  };
  for (const std::string& shape : plain_shapes) windows_row(shape, "default", rate, shape);
  for (const auto& set : sets) {
    windows_row(set.shape, "default", read_rate, set.shape + std::string("default"));
    windows_row(set.shape, set.option, read_rate, set.shape + std::string(set.option));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string folder = argc > 1 ? argv[1] : "build/bench-data";
  const double min_seconds = argc > 2 ? std::atof(argv[2]) : 0.5;
  const long mib = argc > 3 ? std::atol(argv[3]) : 16;
  if (mib < 1) {
    std::fprintf(stderr, "kernel_bench: MiB of each file must be at least 1\n");
    return 2;
  }
  const auto size = static_cast<std::size_t>(mib) << 20;
  const char* shapes[] = {"realistic",        "realistic-crlf", "realistic-utf16", "export-mix",
                          "export-mix-utf16", "cjk-utf16",      "cjk-utf8",        "tabs",
                          "quotes",           "plain"};

  std::vector<double> spreads;
  std::map<std::string, double> rate;  // by shape, conventions and path name
  std::string missing;
  std::vector<Path> paths;
  std::string header = "| data | text |", rule = "|---|---|";
  for (const NamedPath& p : kPaths) {
    if (!tsv2csv::path_supported(p.path)) {
      missing += std::string(missing.empty() ? "" : ", ") + p.name;
      continue;
    }
    paths.push_back(p.path);
    header += std::string(" ") + p.name + " |";
    rule += "---|";
  }

  std::printf(
      "kernel_bench: %s, %d-bit; %ld MiB of each shape in 256 KiB feeds; GiB/s of input, median of at least "
      "%zu conversions and %g s%s.\n",
      TSV2CSV_BENCH_PLATFORM, static_cast<int>(8 * sizeof(void*)), mib, kMinSamples, min_seconds,
      bench::has_ticks() ? " (TSC ticks per byte)" : "");
  if (kEmulated) std::printf("Run under an emulator of another processor: these times mean nothing.\n");
  if (!missing.empty()) std::printf("Not in this build or on this CPU: %s.\n", missing.c_str());
  std::printf("\n%s\n%s\n", header.c_str(), rule.c_str());
  for (const char* shape : shapes) {
    std::ifstream f(folder + "/" + shape + ".tsv", std::ios::binary);
    std::vector<unsigned char> data(size);
    if (!f.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(size))) {
      std::fprintf(stderr, "kernel_bench: cannot read %ld MiB of %s/%s.tsv (run bench/gen_data.py)\n", mib,
                   folder.c_str(), shape);
      return 1;
    }
    for (const auto& c : kConventions) {
      std::printf("| %s | %s |", shape, c.name);
      for (Path path : paths) {
        const Figure fig = measure(path, c.text, data, min_seconds);
        spreads.push_back(fig.spread);
        rate[std::string(shape) + c.name + path_name(path)] = fig.gib_per_s;
        print_cell(fig);
      }
      std::printf("\n");
      std::fflush(stdout);
    }
  }
  print_ratios(rate);
  print_utf16_ratios(rate);
  if (!print_readings(folder, size, paths, min_seconds, {std::begin(shapes), std::end(shapes)}, rate, spreads)) {
    return 1;
  }
  if (!spreads.empty()) {
    std::printf(
        "\nNoise: the slowest conversion of a figure took %.2f times the fastest in the median figure, "
        "%.2f at most.\n",
        median(spreads), *std::max_element(spreads.begin(), spreads.end()));
  }
  return total_written == 0;
}
