// Request decoding and response writing, the two costs every request pays.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <string>

#include "protocol/front_end.h"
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

// A scan of a developer's machine: many items, each with several entries and
// every optional member, and files shared between them.
ScanResult makeItemScan() {
  using namespace std::chrono;
  ScanResult scan;
  scan.scanId = "0123456789abcdef0123456789abcdef";
  scan.root = makeTree("C:\\Users\\Ann", 2);
  for (int i = 0; i < 5000; ++i) {
    const std::string base = "C:\\Users\\Ann\\code\\project-" + std::to_string(i);
    Item item{"project-" + std::to_string(i),
              "project " + std::to_string(i),
              "Node.js \u00b7 idle",
              Category::code,
              Safety::review,
              ItemKind::project,
              3 << 20,
              {},
              i % 7 != 0,
              sys_days(2024y / 2 / 29) + seconds(i)};
    for (const char* name : {".next", "dist", "node_modules"}) {
      item.entries.push_back({name, base + "\\" + name, 1 << 20, i % 3 == 0 ? 4096 : 0});
    }
    item.sharedBytes = i % 3 == 0 ? 4096 : 0;
    if (i % 7 == 0) item.lockedBy = LockedBy{LockReason::windowsName, item.entries[0].path};
    scan.items.push_back(std::move(item));
  }
  for (int i = 0; i + 1 < 5000; i += 10) {
    scan.sharedBetween.push_back(
        {{scan.items[i].entries[2].path, scan.items[i + 1].entries[2].path}, 8192});
  }
  return scan;
}

void bmWriteScanResultWithItems(benchmark::State& state) {
  const Result<ActionResult> outcome(makeItemScan());
  size_t bytes = 0;
  for (auto _ : state) {
    const std::string line = encodeResponse(outcome);
    bytes = line.size();
    benchmark::DoNotOptimize(line.data());
  }
  state.counters["line_MiB"] = static_cast<double>(bytes) / (1 << 20);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(bmWriteScanResultWithItems)->Unit(benchmark::kMillisecond);

// A front end reading the largest answer back into records.
void bmReadLargeScanResult(benchmark::State& state) {
  ScanResult scan = makeItemScan();
  scan.root = makeTree("C:\\Users\\Ann", 0);
  std::string line = encodeResponse(Result<ActionResult>(std::move(scan)));
  line.pop_back();
  for (auto _ : state) {
    auto read = readEngineLine(line);
    auto result = scanResultOf(std::get<Response>(*read));
    benchmark::DoNotOptimize(result);
  }
  state.counters["line_MiB"] = static_cast<double>(line.size()) / (1 << 20);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * line.size()));
}
BENCHMARK(bmReadLargeScanResult)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace dravik

BENCHMARK_MAIN();
