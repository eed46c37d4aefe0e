#include "app/serve.h"

#include <chrono>
#include <cstdlib>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "app/response_writer.h"
#include "base/context.h"
#include "base/lexical_path.h"
#include "base/line_reader.h"
#include "engine/engine.h"
#include "platform/process.h"
#include "platform/standard_streams.h"
#include "platform/system_text.h"
#include "protocol/protocol.h"

namespace dravik {
namespace {

// How long a wait for input lasts before the loop looks whether the process
// was asked to end.
constexpr std::chrono::milliseconds inputWait{200};

constexpr std::string_view outOfMemoryLine = "{\"ok\":false,\"error\":\"not enough memory\"}\n";

// What failed when the standard library threw, with its answer for exhausted
// memory made in advance: once memory is short, making text can throw again,
// and a second throw that finds no memory for itself ends the process.
struct Stage {
  std::string_view during;
  std::string_view memoryLine;
};
constexpr Stage starting{"start the engine",
                         "{\"ok\":false,\"error\":\"not enough memory to start the engine\"}\n"};
constexpr Stage handling{"handle the request",
                         "{\"ok\":false,\"error\":\"not enough memory to handle the request\"}\n"};

// The standard library reports exhausted memory, or a thread the system would
// not start, by throwing. Here, at the top, such a failure becomes the answer
// to the stage that met it; the memory it held is free again by now.
std::string_view failureLine(const std::exception& failure, const Stage& stage,
                             std::string& storage) noexcept {
  if (dynamic_cast<const std::bad_alloc*>(&failure) != nullptr) return stage.memoryLine;
  try {
    storage = encodeResponse(
        std::unexpected(Error("the system refused a resource to " + std::string(stage.during) +
                              ": " + platform::asErrorText(failure.what()))));
    return storage;
  } catch (const std::exception&) {
    return outOfMemoryLine;
  }
}

// Until the loop is ready, memory too short for an allocation may also be too
// short for the exception that would report it (the library's emergency pool
// is itself allocated at load), and such a throw ends the process by a signal.
// So during start-up a failed allocation answers from here, with text made in
// advance, and exits as any start-up failure does.
[[noreturn]] void answerStartupMemoryShortage() {
  platform::writeStandardOutput(starting.memoryLine);
  std::_Exit(1);
}

// Progress lines go out through the same writer as the responses, each whole.
class ProgressLines : public ProgressSink {
 public:
  explicit ProgressLines(ResponseWriter& writer) : writer_(writer) {}
  void report(const ScanProgress& progress) override { send(progress); }
  void report(const CleanProgress& progress) override { send(progress); }

 private:
  template <class Progress>
  void send(const Progress& progress) {
    // A line that cannot be made is left out; the response still follows.
    try {
      writer_.write(encodeProgress(progress));
    } catch (const std::exception&) {
    }
  }

  ResponseWriter& writer_;
};

}  // namespace

int runServe(int argc, char** argv) {
  std::set_new_handler(answerStartupMemoryShortage);
  if (argc != 2 || std::string_view(argv[1]) != "serve") {
    platform::writeStandardError("usage: dravik-core serve\n");
    return 2;
  }
  // Everything the loop needs is made here, so that memory too short to start
  // is reported as a start-up failure like any other.
  Result<std::unique_ptr<Engine>> engine = fail("start the engine");
  std::optional<LineReader> reader;
  std::optional<ResponseWriter> writer;
  std::string startupFailure;
  try {
    const auto executable = platform::executablePath();
    if (!executable) {
      platform::writeStandardError(executable.error().message() + "\n");
      return 1;
    }
    engine = Engine::create(paths::dirName(*executable));
    if (!engine) startupFailure = encodeResponse(std::unexpected(engine.error()));
    reader.emplace([](char* buffer,
                      size_t size) { return platform::readStandardInput(buffer, size, inputWait); },
                   LineReader::Limits{.initial = 4096,
                                      .maximum = 262144,
                                      .what = "request line",
                                      .during = "read standard input"});
    writer.emplace();
  } catch (const std::exception& failure) {
    ResponseWriter().write(failureLine(failure, starting, startupFailure));
    return 1;
  }
  if (!engine) {
    writer->write(startupFailure);
    return 1;
  }
  // From here a failed allocation throws, and each request answers it.
  std::set_new_handler(nullptr);

  // An interrupt may arrive while the watch ends, so the context outlives it.
  static Context ctx;
  platform::InterruptWatch interruptWatch(ctx);

  for (;;) {
    auto next = reader->next();
    if (!next) {
      platform::writeStandardError(next.error().message());
      platform::writeStandardError("\n");
      return 1;
    }
    // An interrupt while waiting shows when the next line comes; a request to
    // end is obeyed at once, since nothing is under way.
    if (next->state == LineReader::State::waiting) {
      if (interruptWatch.endRequested()) return 0;
      continue;
    }
    if (next->state == LineReader::State::ended || ctx.done()) return 0;
    const std::string_view line = next->line;

    // A request runs to its end and is answered, whatever signal comes.
    const platform::InterruptWatch::Busy busy;
    std::string response;
    std::string_view answer;
    bool decoded = true;
    try {
      auto request = decodeRequest(line);
      if (request) {
        ProgressLines progress(*writer);
        response = encodeResponse((*engine)->handle(ctx, *request, &progress));
        answer = response;
      } else {
        decoded = false;
        answer = invalidRequestLine;
      }
    } catch (const std::exception& failure) {
      answer = failureLine(failure, handling, response);
    }
    if (!writer->write(answer) && decoded) return 0;
  }
}

}  // namespace dravik
