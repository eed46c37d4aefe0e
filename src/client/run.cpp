// The terminal client's one session: scan with a live status line, show what
// was found, ask which to move, move it with progress and report.
#include "client/run.h"

#include <chrono>
#include <vector>

#include "base/context.h"
#include "base/lexical_path.h"
#include "base/unicode.h"
#include "client/engine_link.h"
#include "client/folder_path.h"
#include "client/options.h"
#include "client/reply.h"
#include "client/report.h"
#include "client/requests.h"
#include "client/selection.h"
#include "client/terminal.h"
#include "platform/console.h"
#include "platform/process.h"

namespace dravik::client {
namespace {

using Clock = std::chrono::steady_clock;

Result<std::string> folderToScan(const std::string& folder) {
  if (folder.empty()) return folder;
  TRY_ASSIGN(const std::string here, platform::currentFolder());
  return absoluteFolder(here, folder);
}

class Session {
 public:
  Session(const ClientOptions& options, Terminal& terminal, Context& ctx)
      : options_(options), terminal_(terminal), ctx_(ctx) {}

  int run() {
    auto folder = folderToScan(options_.folder);
    if (!folder) return failure(folder.error().message());
    auto engine = EngineLink::start();
    if (!engine) return failure(engine.error().message());
    engine_.emplace(std::move(*engine));
    const int status = session(*folder);
    engine_->finish();
    return status;
  }

 private:
  int session(const std::string& folder) {
    const Clock::time_point start = Clock::now();
    auto response = engine_->exchange(scanRequestLine(folder), ctx_, [&](const EngineLine* line) {
      if (line != nullptr) {
        if (const auto* progress = std::get_if<ScanProgress>(line)) shown_ = *progress;
      }
      const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start);
      terminal_.status(scanStatus(shown_, elapsed, terminal_.statusWidth()));
    });
    terminal_.clearStatus();
    // An engine interrupted before it read the request ends without an answer.
    if (ctx_.done()) return interrupted("the scan was stopped; nothing was moved");
    if (!response) return failure(response.error().message());
    if (!response->ok) {
      const std::string shown = folder.empty() ? "your home folder" : folder;
      return failure("cannot scan " + shown + ": " + response->error);
    }
    if (options_.json) {
      terminal_.print(response->line + "\n");
      return exitDone;
    }
    auto scan = scanResultOf(*response);
    if (!scan) return failure(scan.error().message());

    const Layout layout{terminal_.width(), std::chrono::system_clock::now(), terminal_.paint()};
    terminal_.print(itemTable(*scan, layout) + "\n" + summaryText(*scan, options_.depth, layout));
    if (options_.list) return exitDone;

    std::vector<size_t> chosen;
    if (options_.select) {
      auto parsed = parseSelection(*options_.select, scan->items);
      if (!parsed) return usage(parsed.error().message());
      chosen = std::move(*parsed);
      if (chosen.empty()) return usage("--select chose nothing");
      if (!options_.yes && !terminal_.interactive()) {
        return usage("nothing moved: without a terminal to confirm on, --select needs --yes");
      }
    } else {
      // Without a person to answer, listing is all there is to do.
      if (!terminal_.interactive() || scan->items.empty()) return exitDone;
      auto asked = askSelection(*scan);
      if (!asked) return interrupted("nothing was moved");
      if (asked->empty()) {
        terminal_.print("Nothing moved.\n");
        return exitDone;
      }
      chosen = std::move(*asked);
    }

    if (!options_.yes) {
      terminal_.print("\n" + choiceText(*scan, chosen, layout));
      auto answer = ask("Move them to " + std::string(platform::trashPlace()) + "? [y/N] ");
      if (!answer) return interrupted("nothing was moved");
      const std::string word = toLower(trimSpace(answer->value_or("")));
      if (word != "y" && word != "yes") {
        terminal_.print("Nothing moved.\n");
        return exitDone;
      }
    }
    return clean(*scan, chosen, layout);
  }

  // Asks until the answer is a valid choice; nothing when interrupted.
  std::optional<std::vector<size_t>> askSelection(const ScanResult& scan) {
    for (;;) {
      auto answer = ask("\nMove which items to " + std::string(platform::trashPlace()) +
                        "? (1-4,7 / safe / all / Enter for none) ");
      if (!answer) return std::nullopt;
      if (!*answer) return std::vector<size_t>();  // the input ended
      auto parsed = parseSelection(**answer, scan.items);
      if (parsed) return std::move(*parsed);
      terminal_.print(terminal_.paint().bad(parsed.error().message()) + "\n");
    }
  }

  // One typed line; nothing when interrupted, an empty optional at the end of input.
  std::optional<std::optional<std::string>> ask(const std::string& question) {
    terminal_.print(question);
    auto line = platform::readTypedLine(ctx_);
    if (!line) {
      terminal_.print("\n");
      return std::nullopt;
    }
    if (!*line) terminal_.print("\n");
    return std::move(*line);
  }

  int clean(const ScanResult& scan, const std::vector<size_t>& chosen, const Layout& layout) {
    std::vector<std::string> ids;
    for (const size_t i : chosen) ids.push_back(scan.items[i].id);
    auto response =
        engine_->exchange(cleanRequestLine(scan.scanId, ids), ctx_, [&](const EngineLine* line) {
          if (line == nullptr) return;
          if (const auto* step = std::get_if<CleanProgress>(line)) {
            terminal_.status(cleanStatus(*step, scan.root.path, terminal_.statusWidth()));
          }
        });
    terminal_.clearStatus();
    if (!response && ctx_.done()) return interrupted("the engine stopped before it moved anything");
    if (!response) return failure(response.error().message());
    if (!response->ok) return failure("nothing moved: " + response->error);
    auto cleaned = cleanupResultOf(*response);
    if (!cleaned) return failure(cleaned.error().message());
    terminal_.print(cleanReport(scan, chosen, *cleaned, platform::trashPlace(), layout));
    // The clean ran to its end; the interrupt only decides the status.
    if (ctx_.done()) return exitInterrupted;
    return cleaned->failed.empty() ? exitDone : exitFailure;
  }

  int failure(const std::string& message) {
    terminal_.message("dravik: " + message + "\n");
    return exitFailure;
  }
  int usage(const std::string& message) {
    terminal_.message("dravik: " + message + "\n");
    return exitUsage;
  }
  int interrupted(const std::string& message) {
    terminal_.message("dravik: interrupted; " + message + "\n");
    return exitInterrupted;
  }

  const ClientOptions& options_;
  Terminal& terminal_;
  Context& ctx_;
  std::optional<EngineLink> engine_;
  ScanProgress shown_;
};

}  // namespace

int runClient(std::span<const std::string> args) {
  auto parsed = parseCommandLine(args);
  if (!parsed) {
    platform::writeText(
        platform::StandardStream::error,
        "dravik: " + parsed.error().message() + "\nRun dravik --help for the options.\n");
    return exitUsage;
  }
  platform::ConsoleSetup console;
  if (const auto* print = std::get_if<PrintAndExit>(&*parsed)) {
    platform::writeText(platform::StandardStream::output, print->text);
    return exitDone;
  }
  const ClientOptions& options = std::get<ClientOptions>(*parsed);
  Terminal terminal(console, options.noColor);
  // Ctrl+C only sets the context: what runs then ends in order.
  static Context ctx;
  platform::InterruptWatch watch(ctx);
  return Session(options, terminal, ctx).run();
}

}  // namespace dravik::client
