#pragma once

// The client's engine: the process it starts beside itself, and one request
// at a time sent to it and answered, with interrupts passed on.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "base/line_reader.h"
#include "platform/piped_process.h"
#include "protocol/front_end.h"

namespace dravik::client {

// The engine as this client runs it: `dravik-core serve` from the folder of
// this program, one request at a time, spoken to only through the protocol.
class EngineLink {
 public:
  // Called with each progress line, and about five times a second meanwhile
  // with nothing, so that a shown clock keeps moving.
  using ProgressHandler = std::function<void(const EngineLine* progress)>;

  // How long an interrupted engine may stay silent before it is ended; none:
  // until the person interrupts again.
  using Patience = std::optional<std::chrono::milliseconds>;

  static Result<EngineLink> start();
  explicit EngineLink(platform::PipedProcess process);

  // Sends one request line and reads until its response. Once `ctx` is
  // canceled the engine is interrupted (it may have been already, by the same
  // Ctrl+C) and its response is still awaited, so nothing is left half-done;
  // but a second interrupt, or `patience` without a line from the engine
  // after the first, ends the engine: the exchange then fails with an error
  // of kind canceled, since nothing is known of what the engine did.
  Result<Response> exchange(std::string_view request, Context& ctx,
                            const ProgressHandler& onProgress, Patience patience);

  // Closes its input and output and waits for it to end; it is ended if it
  // does not.
  void finish();

 private:
  // Held where it stays when the link moves: the reader reads from it.
  std::unique_ptr<platform::PipedProcess> process_;
  LineReader reader_;
  unsigned interruptsSent_ = 0;  // the interrupts of the context passed on so far
};

}  // namespace dravik::client
