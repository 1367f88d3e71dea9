// In-memory throughput of each conversion path on each shape of benchmark
// data (the first 16 MiB of each file that bench/gen_data.py writes).
// Usage: kernel_bench [benchmark flags] [data folder, default build/bench-data]
// Reports input bytes per second and TSC ticks per input byte (the TSC runs
// at a fixed rate, near but not equal to the core clock).
#include <benchmark/benchmark.h>
#include <x86intrin.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "convert.h"

namespace {

using tsv2csv::Converter;
using tsv2csv::Path;

constexpr std::size_t kSize = 16 << 20;
constexpr std::size_t kChunk = 256 * 1024;  // as the program reads

void convert(benchmark::State& state, Path path, const std::string& data) {
  if (!tsv2csv::path_supported(path)) {
    state.SkipWithError("path not supported on this CPU");
    return;
  }
  std::vector<unsigned char> out(Converter::max_output(kChunk));
  const auto* in = reinterpret_cast<const unsigned char*>(data.data());
  unsigned long long ticks = 0;
  for (auto _ : state) {
    Converter conv({}, path);
    unsigned long long start = __rdtsc();
    for (std::size_t pos = 0; pos < data.size(); pos += kChunk) {
      benchmark::DoNotOptimize(conv.feed(in + pos, std::min(kChunk, data.size() - pos), out.data()));
      benchmark::ClobberMemory();
    }
    ticks += __rdtsc() - start;
  }
  auto bytes = static_cast<double>(state.iterations()) * static_cast<double>(data.size());
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  state.counters["ticks/byte"] = static_cast<double>(ticks) / bytes;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::string folder = argc > 1 ? argv[1] : "build/bench-data";
  std::vector<std::string> data;
  data.reserve(4);  // the benchmarks keep references into it
  for (const char* shape : {"realistic", "tabs", "quotes", "plain"}) {
    std::ifstream f(folder + "/" + shape + ".tsv", std::ios::binary);
    std::string& d = data.emplace_back();
    d.resize(kSize);
    if (!f.read(d.data(), static_cast<std::streamsize>(kSize))) {
      std::fprintf(stderr, "kernel_bench: cannot read 16 MiB of %s/%s.tsv (run bench/gen_data.py)\n", folder.c_str(),
                   shape);
      return 1;
    }
    for (auto [name, path] :
         {std::pair{"reference", Path::reference}, std::pair{"sse2", Path::sse2}, std::pair{"avx2", Path::avx2}}) {
      benchmark::RegisterBenchmark((std::string(name) + "/" + shape).c_str(), convert, path, std::cref(d))
          ->Unit(benchmark::kMillisecond);
    }
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
