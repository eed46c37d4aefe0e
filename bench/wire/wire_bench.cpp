// Request decoding and response writing, the two costs every request pays.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include "protocol/protocol.h"

namespace dravik {
namespace {

void bmDecodeRequest(benchmark::State& state) {
  const std::string line =
      R"({"action":"clean","scanId":"0123456789abcdef0123456789abcdef",)"
      R"("ids":["npm-cache","pip-cache","project-4f1c2a"],"unknown":{"x":[1,2,3]}})";
  for (auto _ : state) {
    auto request = decodeRequest(line);
    benchmark::DoNotOptimize(request);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * line.size()));
}
BENCHMARK(bmDecodeRequest);

// The largest tree a scan can send: 1 + 22 + 22^2 + 22^3 + 22^4 nodes.
Node makeTree(const std::string& path, int depth) {
  Node node{
      path.substr(path.find_last_of('\\') + 1), path, Category::packages, 1 << 20, depth > 2, {}};
  if (depth < 4) {
    node.children.reserve(22);
    for (int i = 0; i < 22; ++i) {
      node.children.push_back(makeTree(path + "\\folder-" + std::to_string(i), depth + 1));
    }
  }
  return node;
}

long peakRssKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void bmWriteLargeScanResult(benchmark::State& state) {
  ScanResult scan;
  scan.scanId = "0123456789abcdef0123456789abcdef";
  scan.root = makeTree("C:\\Users\\Ann", 0);
  const Result<ActionResult> outcome(std::move(scan));
  const long before = peakRssKiB();
  size_t bytes = 0;
  for (auto _ : state) {
    const std::string line = encodeResponse(outcome);
    bytes = line.size();
    benchmark::DoNotOptimize(line.data());
  }
  state.counters["nodes"] = 1 + 22 + 22 * 22 + 22 * 22 * 22 + 22 * 22 * 22 * 22;
  state.counters["line_MiB"] = static_cast<double>(bytes) / (1 << 20);
  state.counters["peak_growth_MiB"] = static_cast<double>(peakRssKiB() - before) / 1024;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(bmWriteLargeScanResult)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace dravik

BENCHMARK_MAIN();
