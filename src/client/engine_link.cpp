#include "client/engine_link.h"

#include <chrono>

#include "base/lexical_path.h"
#include "platform/process.h"

namespace dravik::client {
namespace {

constexpr std::chrono::milliseconds tick{200};
constexpr size_t readChunk = size_t{64} * 1024;
// A response longer than this is not the engine's: it would be a runaway.
constexpr size_t maxLineBytes = size_t{1} << 30;

}  // namespace

Result<EngineLink> EngineLink::start() {
  TRY_ASSIGN(const std::string self, platform::executablePath());
  const std::string engine = platform::programPath(paths::dirName(self), "dravik-core");
  auto process = platform::PipedProcess::start(engine, {"serve"});
  if (!process) return failWrapped("start the engine", process.error());
  return EngineLink(std::move(*process));
}

Result<std::optional<std::string>> EngineLink::nextLine(std::chrono::milliseconds timeout) {
  for (;;) {
    const size_t feed = buffer_.find('\n');
    if (feed != std::string::npos) {
      std::string line = buffer_.substr(0, feed);
      buffer_.erase(0, feed + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return std::optional<std::string>(std::move(line));
    }
    if (buffer_.size() > maxLineBytes) return fail("the engine wrote a line too long to read");
    char chunk[readChunk];
    TRY_ASSIGN(const std::optional<size_t> got, process_.read(chunk, sizeof chunk, timeout));
    if (!got) return std::optional<std::string>();
    if (*got == 0) {
      const std::optional<int> status = process_.wait(std::chrono::seconds(2));
      return fail("the engine ended without answering" +
                  (status ? " (exit status " + std::to_string(*status) + ")" : std::string()));
    }
    buffer_.append(chunk, *got);
  }
}

Result<Response> EngineLink::exchange(std::string_view request, Context& ctx,
                                      const ProgressHandler& onProgress) {
  if (Status sent = process_.write(request); !sent) {
    return fail("the engine stopped reading requests");
  }
  for (;;) {
    if (ctx.done() && !interrupted_) {
      interrupted_ = true;
      process_.interrupt();
    }
    TRY_ASSIGN(std::optional<std::string> line, nextLine(tick));
    if (!line) {
      if (onProgress) onProgress(nullptr);
      continue;
    }
    TRY_ASSIGN(EngineLine read, readEngineLine(*line));
    if (auto* response = std::get_if<Response>(&read)) return std::move(*response);
    if (onProgress) onProgress(&read);
  }
}

void EngineLink::finish() {
  process_.closeInput();
  if (!process_.wait(std::chrono::seconds(5))) process_.kill();
}

}  // namespace dravik::client
