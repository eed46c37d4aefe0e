// One key on the full-screen list of a large scan: the cursor moves and the
// screen is laid out again. Only the rows in view are drawn, so a frame
// should cost the same at 100 items as at 10,000.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "client/list_model.h"
#include "client/list_screen.h"

namespace {

using namespace dravik;
using namespace dravik::client;

ScanResult largeScan(int count) {
  ScanResult scan;
  scan.root = Node{"Home", "/home/ann", Category::other, 0, false, {}};
  for (int i = 0; i < count; ++i) {
    Item item;
    item.id = "project-" + std::to_string(i);
    item.title = "project " + std::to_string(i);
    item.note = "Node.js";
    item.kind = ItemKind::project;
    item.category = Category::code;
    item.bytes = int64_t{1} << 20;
    const std::string path = "/home/ann/code/p" + std::to_string(i) + "/node_modules";
    item.entries = {{"node_modules", path, item.bytes}};
    item.cleanable = true;
    item.modified = std::chrono::system_clock::now() - std::chrono::hours(24 * (i % 400));
    scan.items.push_back(std::move(item));
  }
  scan.scannedBytes = int64_t{count} << 20;
  return scan;
}

void frameAfterAKey(benchmark::State& state) {
  const ScanResult scan = largeScan(static_cast<int>(state.range(0)));
  ListModel model(scan);
  const Layout layout{80, std::chrono::system_clock::now(), Paint(true)};
  ptrdiff_t step = 1;
  for (auto _ : state) {
    model.moveBy(step * 37);
    if (model.cursor() == 0 || model.cursor() + 1 == model.rows().size()) step = -step;
    model.toggleCurrent();
    benchmark::DoNotOptimize(listLines(scan, model, layout, 80, 24));
  }
}
BENCHMARK(frameAfterAKey)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
