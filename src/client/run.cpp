// The terminal client's one session: scan with a live status line, show what
// was found, ask which to move, move it with progress and report.
#include "client/run.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <utility>
#include <vector>

#include "base/byte_count.h"
#include "base/context.h"
#include "base/lexical_path.h"
#include "base/unicode.h"
#include "client/clean_report.h"
#include "client/engine_link.h"
#include "client/folder_path.h"
#include "client/idle_filter.h"
#include "client/list_screen.h"
#include "client/options.h"
#include "client/report.h"
#include "client/selection.h"
#include "client/terminal.h"
#include "client/text.h"
#include "platform/console.h"
#include "platform/environment.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/standard_streams.h"
#include "platform/trash_words.h"
#include "protocol/front_end.h"

namespace dravik::client {
namespace {

using Clock = std::chrono::steady_clock;

// An interrupted scan answers at once; an engine silent for this long after
// the interrupt is stuck (a hung mount, a stopped process) and is ended. A
// clean is never ended so: it may be in the middle of a move, and waits for
// a second interrupt.
constexpr std::chrono::seconds scanPatience{5};

TrashWords trashWords() {
  return {platform::trashPlace(), platform::howToEmptyTrash(), platform::whatRestoresFromTrash()};
}

// Leaves in each item chosen in part only its chosen locations, so that what
// is confirmed, moved and reported is what was chosen; the clean's
// "entries" for those items.
std::map<std::string, std::vector<std::string>> narrowToParts(
    ScanResult& scan, const std::map<size_t, std::vector<size_t>>& parts) {
  std::map<std::string, std::vector<std::string>> entries;
  for (const auto& [position, chosenEntries] : parts) {
    Item& item = scan.items[position];
    std::vector<Entry> kept;
    std::vector<std::string>& paths = entries[item.id];
    std::string names;
    Item sum;
    for (const size_t e : chosenEntries) {
      const Entry& entry = item.entries[e];
      if (std::find(paths.begin(), paths.end(), entry.path) != paths.end()) continue;
      paths.push_back(entry.path);
      names += (names.empty() ? "" : ", ") + entry.name;
      sum.bytes = addBytes(sum.bytes, entry.bytes);
      sum.sharedBytes = addBytes(sum.sharedBytes, entry.sharedBytes);
      sum.diskBytes = addBytes(sum.diskBytes, entry.diskBytes);
      sum.sharedDiskBytes = addBytes(sum.sharedDiskBytes, entry.sharedDiskBytes);
      kept.push_back(entry);
    }
    item.entries = std::move(kept);
    item.bytes = sum.bytes;
    item.sharedBytes = sum.sharedBytes;
    item.diskBytes = sum.diskBytes;
    item.sharedDiskBytes = sum.sharedDiskBytes;
    item.title += " (" + names + ")";
  }
  return entries;
}

// An empty folder stays empty, which makes scanRequestLine leave out the root. Another one is made
// absolute against the client's current folder before it is sent to the engine.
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
    // Refused before anything is scanned, so a script learns at once.
    if (!options_.select.empty() && !options_.yes && !terminal_.interactive()) {
      return usage("nothing moved: without a terminal to confirm on, --select needs --yes");
    }
    auto folder = folderToScan(options_.folder);
    if (!folder) return failure(folder.error().message());
    if (!options_.exclude.empty()) {
      // Taken from the current folder, as the shell completed them.
      auto here = platform::currentFolder();
      if (!here) return failure(here.error().message());
      for (const std::string& typed : options_.exclude) {
        excluded_.push_back(absoluteFolder(*here, typed));
      }
    }
    auto engine = EngineLink::start();
    if (!engine) return failure(engine.error().message());
    engine_.emplace(std::move(*engine));
    const int status = options_.managesKeepList() ? keepList() : session(*folder);
    engine_->finish();
    return status;
  }

 private:
  int session(const std::string& folder) {
    const Clock::time_point start = Clock::now();
    // Folders being read are shown from the folder scanned.
    const std::string statusRoot =
        folder.empty() ? platform::homeFolderVariable().value_or("") : folder;
    // Keys typed meanwhile answer nothing, so they are not shown either.
    std::optional<platform::TypingHidden> hidden(std::in_place);
    auto response = engine_->exchange(
        encodeRequest(ScanRequest{.root = folder, .progress = true, .exclude = excluded_}), ctx_,
        [&](const EngineLine* line) {
          if (line != nullptr) {
            if (const auto* progress = std::get_if<ScanProgress>(line)) shown_ = *progress;
          }
          const auto elapsed =
              std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start);
          terminal_.status(scanStatus(shown_, statusRoot, elapsed, terminal_.statusWidth()));
        },
        scanPatience);
    terminal_.clearStatus();
    hidden.reset();
    if (!response && response.error().is(ErrorKind::canceled)) {
      return interrupted(response.error().message() + "; nothing was moved");
    }
    // An engine interrupted before it read the request ends without an answer.
    if (ctx_.done()) return interrupted("the scan was stopped; nothing was moved");
    if (!response) return failure(response.error().message());
    const std::string shown = folder.empty() ? "your home folder" : folder;
    if (options_.json) {
      // The answer goes out as it came, a failure too, for the program reading it.
      terminal_.print(response->line + "\n");
      if (!response->ok) return failure("cannot scan " + shown + ": " + response->error);
      return exitDone;
    }
    if (!response->ok) return failure("cannot scan " + shown + ": " + response->error);
    auto scan = scanResultOf(*response);
    if (!scan) return failure(scan.error().message());

    const Layout layout{
        terminal_.width(), std::chrono::system_clock::now(),          terminal_.paint(),
        options_.list,     sizesToShow(*scan, options_.apparentSize), trashWords()};
    // Filtered before anything is shown, so that numbers, ids, the list and
    // the question all mean the items shown.
    std::string leftOut;
    std::vector<Item> unfiltered;  // with the items --older leaves out
    if (options_.older) {
      IdleItems kept = keepIdle(scan->items, *options_.older, layout.now);
      unfiltered = std::exchange(scan->items, std::move(kept.items));
      leftOut = leftOutText(kept, *options_.older);
    }
    std::vector<size_t> chosen;
    std::map<std::string, std::vector<std::string>> entries;
    auto onScreen = chooseOnFullScreen(*scan, layout);
    if (!onScreen) {
      if (ctx_.done()) return interrupted("nothing was moved");
      return failure(onScreen.error().message() + "; nothing was moved");
    }
    if (onScreen->ending != ScreenChoice::Ending::unavailable) {
      if (onScreen->chosen.empty()) {
        terminal_.print("Nothing moved.\n");
        return exitDone;
      }
      chosen = std::move(onScreen->chosen);
      entries = narrowToParts(*scan, onScreen->parts);
    } else {
      std::string table = options_.older && scan->items.empty()
                              ? nothingIdleText(scan->root.path, *options_.older)
                              : itemTable(*scan, layout);
      terminal_.print(table + leftOut + "\n" + summaryText(*scan, options_.depth, layout));
      if (options_.list) return exitDone;
      if (!options_.select.empty()) {
        if (options_.older) {
          const std::optional<std::string> notShown = leftOutName(
              options_.choice, scan->items, unfiltered, scan->root.path, *options_.older);
          if (notShown) return usage(*notShown);
        }
        auto found = chooseItems(options_.choice, scan->items, scan->root.path);
        if (!found) return usage(found.error().message());
        chosen = std::move(*found);
        if (chosen.empty()) {
          terminal_.message("dravik: nothing to move\n");
          return exitDone;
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
    }

    // What is about to move is always shown: a number means what this scan
    // lists, which may differ from an earlier one.
    terminal_.print("\n");
    terminal_.print(choiceText(*scan, chosen, layout));
    if (!options_.yes) {
      auto answer = ask("Move them to " + std::string(platform::trashPlace()) + "? [y/N] ");
      if (!answer) return interrupted("nothing was moved");
      const std::string word = toLower(trimSpace(answer->value_or("")));
      if (word != "y" && word != "yes") {
        terminal_.print("Nothing moved.\n");
        return exitDone;
      }
    }
    return clean(*scan, chosen, entries, layout);
  }

  // --keep, --unkeep and --kept: each change in the order given, then the
  // list as the engine now holds it.
  int keepList() {
    auto here = platform::currentFolder();
    if (!here) return failure(here.error().message());
    auto before = keepRequest(KeepRequest{});
    if (!before) return exitFailure;
    size_t count = before->kept.size();
    const auto change = [&](const std::string& typed, bool keep) -> bool {
      const std::string path = absoluteFolder(*here, typed);
      auto after = keepRequest(KeepRequest{.path = path, .keep = keep});
      if (!after) return false;
      const bool changed = after->kept.size() != count;
      count = after->kept.size();
      const std::string shown = printable(path);
      if (keep) {
        terminal_.print(changed ? "Kept " + shown + ": it is no longer offered.\n"
                                : shown + " was kept already.\n");
      } else {
        terminal_.print(changed ? shown + " is offered again.\n" : shown + " was not kept.\n");
      }
      return true;
    };
    for (const std::string& path : options_.keep) {
      if (!change(path, true)) return exitFailure;
    }
    for (const std::string& path : options_.unkeep) {
      if (!change(path, false)) return exitFailure;
    }
    if (!options_.kept) return exitDone;
    auto now = keepRequest(KeepRequest{});
    if (!now) return exitFailure;
    terminal_.print(keptListText(now->kept));
    return exitDone;
  }

  // One keep request; a failure is said already.
  Result<KeepResult> keepRequest(const KeepRequest& request) {
    auto response = engine_->exchange(encodeRequest(request), ctx_, {}, scanPatience);
    if (!response) {
      failure(response.error().message());
      return fail(response.error());
    }
    if (!response->ok) {
      failure(response->error);
      return fail(response->error);
    }
    auto kept = keepResultOf(*response);
    if (!kept) failure(kept.error().message());
    return kept;
  }

  // The full-screen list, where a person chooses without a number typed:
  // on a terminal that can show it, unless the line prompt is asked for or
  // there is nothing to ask.
  Result<ScreenChoice> chooseOnFullScreen(const ScanResult& scan, const Layout& layout) {
    if (options_.list || !options_.select.empty() || options_.noInteractive ||
        !terminal_.interactive() || scan.items.empty()) {
      return ScreenChoice{};
    }
    return chooseOnScreen(scan, options_.depth, layout, ctx_,
                          [this](const std::vector<std::string>& paths) -> Status {
                            for (const std::string& path : paths) {
                              auto response = engine_->exchange(
                                  encodeRequest(KeepRequest{.path = path, .keep = true}), ctx_, {},
                                  scanPatience);
                              if (!response) return fail(response.error());
                              if (!response->ok) return fail(response->error);
                            }
                            return {};
                          });
  }

  // Asks until the answer is a valid choice; nothing when interrupted.
  std::optional<std::vector<size_t>> askSelection(const ScanResult& scan) {
    for (;;) {
      auto answer = ask("\nMove which items to " + std::string(platform::trashPlace()) +
                        "? (1-4,7 / safe / all / Enter for none) ");
      if (!answer) return std::nullopt;
      // An empty choice, unlike nullopt, lets the session end as done rather than as interrupted.
      if (!*answer) return std::vector<size_t>();  // the input ended
      auto parsed = parseSelection(**answer, scan.items);
      if (parsed) return std::move(*parsed);
      // A choice that does not parse is explained, and the loop asks again.
      terminal_.print(terminal_.paint().bad(parsed.error().message()) + "\n");
    }
  }

  // One typed line; nothing when interrupted, an empty optional at the end of
  // input. Keys pressed before the question appears do not answer it; they
  // are dropped just before it is shown, so that none typed after is lost.
  std::optional<std::optional<std::string>> ask(const std::string& question) {
    terminal_.discardTypedAhead();
    terminal_.print(question);
    auto line = platform::readTypedLine(ctx_);
    if (!line) {
      terminal_.print("\n");
      return std::nullopt;
    }
    if (!*line) terminal_.print("\n");
    return std::move(*line);
  }

  int clean(const ScanResult& scan, const std::vector<size_t>& chosen,
            std::map<std::string, std::vector<std::string>> entries, const Layout& layout) {
    if (ctx_.done()) return interrupted("nothing was moved");
    // A request to end the process waits for the clean and its report.
    const platform::InterruptWatch::Busy busy;
    std::vector<std::string> ids;
    for (const size_t i : chosen) ids.push_back(scan.items[i].id);
    std::optional<CleanProgress> step;
    // Keys typed meanwhile answer nothing, so they are not shown either.
    std::optional<platform::TypingHidden> hidden(std::in_place);
    auto response = engine_->exchange(
        encodeRequest(CleanRequest{.scanId = scan.scanId,
                                   .ids = std::move(ids),
                                   .progress = true,
                                   .entries = std::move(entries)}),
        ctx_,
        [&](const EngineLine* line) {
          if (line == nullptr) return;
          if (const auto* progress = std::get_if<CleanProgress>(line)) {
            step = *progress;
            terminal_.status(cleanStatus(*progress, scan.root.path, terminal_.statusWidth()));
          }
        },
        std::nullopt);
    terminal_.clearStatus();
    hidden.reset();
    const std::string look = "look in " + std::string(platform::trashPlace());
    if (!response) {
      if (response.error().is(ErrorKind::canceled)) {
        return interrupted(response.error().message() +
                           " during the clean; nothing is known of what it moved: " + look);
      }
      std::string where = " during the clean";
      if (step) {
        where += ", while moving item " + std::to_string(step->done + 1) + " of " +
                 std::to_string(step->of);
      }
      return cleanFailure(response.error().message() + where +
                          "; some items may have moved: " + look);
    }
    if (!response->ok) {
      // A failed answer does not say what moved before it failed.
      return cleanFailure("the clean failed: " + response->error +
                          "; some items may have moved: " + look);
    }
    auto cleaned = cleanupResultOf(*response);
    if (!cleaned) return cleanFailure(cleaned.error().message() + "; " + look);
    // The engine's figure, read after its last move; an engine that could not
    // tell leaves the client to read the scanned folder's volume itself.
    std::optional<SpaceNow> space;
    if (cleaned->freeBytes && scan.totalBytes > 0) {
      space = SpaceNow{*cleaned->freeBytes, scan.totalBytes};
    } else {
      const platform::VolumeSpace volume = platform::volumeSpace(scan.root.path);
      if (volume.total > 0) space = SpaceNow{volume.available, volume.total};
    }
    terminal_.print(cleanReport(scan, chosen, *cleaned, trashWords(), space, layout));
    // The clean ran to its end; the interrupt only decides the status.
    if (ctx_.done()) return exitInterrupted;
    return cleaned->failed.empty() ? exitDone : exitFailure;
  }

  int cleanFailure(const std::string& message) {
    if (ctx_.done()) return interrupted(message);
    return failure(message);
  }
  // Every message may hold what the engine or the file system said, so it is
  // shown as the table is: nothing in it can steer the terminal.
  int failure(const std::string& message) {
    terminal_.message("dravik: " + printable(message) + "\n");
    return exitFailure;
  }
  int usage(const std::string& message) {
    terminal_.message("dravik: " + printable(message) + "\n");
    return exitUsage;
  }
  int interrupted(const std::string& message) {
    terminal_.message("dravik: interrupted; " + printable(message) + "\n");
    return exitInterrupted;
  }

  const ClientOptions& options_;
  Terminal& terminal_;
  Context& ctx_;
  std::optional<EngineLink> engine_;
  std::vector<std::string> excluded_;  // --exclude, absolute
  // The latest scan progress, kept between calls so that the status can be redrawn without a new
  // line.
  ScanProgress shown_;
};

}  // namespace

int runClient(std::span<const std::string> args) {
  auto parsed = parseCommandLine(args);
  if (!parsed) {
    platform::writeText(platform::StandardStream::error,
                        "dravik: " + printable(parsed.error().message()) +
                            "\nRun dravik --help for the options.\n");
    return exitUsage;
  }
  platform::ConsoleSetup console;
  if (const auto* print = std::get_if<PrintAndExit>(&*parsed)) {
    platform::writeText(platform::StandardStream::output, print->text);
    return exitDone;
  }
  const ClientOptions& options = std::get<ClientOptions>(*parsed);
  Terminal terminal(console, options.noColor);
  // Ctrl+C, SIGTERM and SIGHUP only set the context: what runs then ends in
  // order, and says what happened to whatever output is still there.
  static Context ctx;
  platform::InterruptWatch watch(ctx);
  return Session(options, terminal, ctx).run();
}

}  // namespace dravik::client
