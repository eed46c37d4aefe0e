#include "client/engine_link.h"

#include <chrono>

#include "base/lexical_path.h"
#include "platform/process.h"

namespace dravik::client {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds tick{200};
// The size tree holds at most 22 children a folder over four levels (about
// 245,000 folders); with their paths and the items a real answer stays well
// below this, and a longer line is a runaway.
constexpr size_t maxLineBytes = size_t{256} << 20;

}  // namespace

Result<EngineLink> EngineLink::start() {
  TRY_ASSIGN(const std::string self, platform::executablePath());
  const std::string engine = platform::programPath(paths::dirName(self), "dravik-core");
  platform::PipedProcess::Options options;
  // Signals meant for it wait until it watches for them; until then one would
  // end it before it could answer.
  options.holdInterrupts = true;
  auto process = platform::PipedProcess::start(engine, {"serve"}, options);
  if (!process) return failWrapped("start the engine", process.error());
  return EngineLink(std::move(*process));
}

EngineLink::EngineLink(platform::PipedProcess process)
    : process_(std::make_unique<platform::PipedProcess>(std::move(process))),
      reader_(
          [from = process_.get()](char* buffer, size_t size) {
            return from->read(buffer, size, tick);
          },
          LineReader::Limits{
              .initial = size_t{64} << 10, .maximum = maxLineBytes, .what = "line", .during = ""}) {
}

Result<Response> EngineLink::exchange(std::string_view request, Context& ctx,
                                      const ProgressHandler& onProgress, Patience patience) {
  if (Status sent = process_->write(request); !sent) {
    return fail("the engine stopped reading requests");
  }
  Clock::time_point heard = Clock::now();
  Clock::time_point ticked = heard;
  for (;;) {
    const unsigned interrupts = ctx.cancels();
    if (interrupts > 0 && interruptsSent_ == 0) {
      interruptsSent_ = interrupts;
      process_->interrupt();
      heard = Clock::now();
    }
    const bool stillSilent = interruptsSent_ > 0 && patience && Clock::now() - heard >= *patience;
    if (interrupts > interruptsSent_ || stillSilent) {
      process_->kill();
      return fail(stillSilent ? "the engine did not stop when interrupted, so it was ended"
                              : "the engine was ended at the second interrupt",
                  ErrorKind::canceled);
    }

    auto next = reader_.next();
    if (!next) return failWrapped("read the engine's answer", next.error());
    if (next->state == LineReader::State::ended) {
      const std::optional<int> status = process_->wait(std::chrono::seconds(2));
      return fail("the engine ended without answering" +
                  (status ? " (exit status " + std::to_string(*status) + ")" : std::string()));
    }
    if (next->state == LineReader::State::waiting) {
      if (onProgress && Clock::now() - ticked >= tick) {
        ticked = Clock::now();
        onProgress(nullptr);
      }
      continue;
    }
    heard = Clock::now();
    TRY_ASSIGN(EngineLine read, readEngineLine(next->line));
    if (auto* response = std::get_if<Response>(&read)) return std::move(*response);
    if (onProgress) onProgress(&read);
  }
}

void EngineLink::finish() {
  // Its output is no longer read, so an engine still writing ends too.
  process_->closeInput();
  process_->closeOutput();
  if (!process_->wait(std::chrono::seconds(5))) process_->kill();
}

}  // namespace dravik::client
