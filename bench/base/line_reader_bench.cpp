// The shared line reader on one long line, handed over in pipe-sized reads as
// the engine's answer reaches the client: the time should grow with the line,
// not with its square.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

#include "base/line_reader.h"

namespace dravik {
namespace {

constexpr size_t pipeRead = size_t{64} << 10;

void bmLongLine(benchmark::State& state) {
  const size_t bytes = static_cast<size_t>(state.range(0)) << 20;
  const std::string line = std::string(bytes, 'x') + "\n";
  for (auto _ : state) {
    size_t offset = 0;
    LineReader reader(
        [&](char* buffer, size_t size) -> Result<std::optional<size_t>> {
          const size_t n = std::min({pipeRead, size, line.size() - offset});
          line.copy(buffer, n, offset);
          offset += n;
          return std::optional<size_t>(n);
        },
        LineReader::Limits{.initial = size_t{64} << 10,
                           .maximum = size_t{256} << 20,
                           .what = "line",
                           .during = ""});
    for (;;) {
      auto next = reader.next();
      if (!next || next->state != LineReader::State::waiting) {
        benchmark::DoNotOptimize(next);
        break;
      }
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(bmLongLine)->Arg(16)->Arg(32)->Arg(64)->Arg(128)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace dravik

BENCHMARK_MAIN();
