#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "client/reply.h"
#include "platform/piped_process.h"

namespace dravik::client {

// The engine as this client runs it: `dravik-core serve` from the folder of
// this program, one request at a time, spoken to only through the protocol.
class EngineLink {
 public:
  // Called with each progress line, and about five times a second meanwhile
  // with nothing, so that a shown clock keeps moving.
  using ProgressHandler = std::function<void(const EngineLine* progress)>;

  static Result<EngineLink> start();
  explicit EngineLink(platform::PipedProcess process) : process_(std::move(process)) {}

  // Sends one request line and reads until its response. Once `ctx` is
  // canceled the engine is interrupted (it may have been already, by the same
  // Ctrl+C), and its response is still awaited, so nothing is left half-done.
  Result<Response> exchange(std::string_view request, Context& ctx,
                            const ProgressHandler& onProgress);

  // Closes its input and waits for it to end; it is ended if it does not.
  void finish();

 private:
  Result<std::optional<std::string>> nextLine(std::chrono::milliseconds timeout);

  platform::PipedProcess process_;
  std::string buffer_;
  bool interrupted_ = false;
};

}  // namespace dravik::client
