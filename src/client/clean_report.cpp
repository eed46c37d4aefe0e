#include "client/clean_report.h"

#include <algorithm>
#include <set>
#include <vector>

#include "base/byte_count.h"
#include "base/unicode.h"
#include "client/text.h"

namespace dravik::client {
namespace {

std::string counted(int64_t count, std::string_view one) {
  return std::to_string(count) + " " + std::string(one) + (count == 1 ? "" : "s");
}

// "2 items", "2 items and part of 1 more", "part of 1 item".
std::string itemsAndParts(int64_t whole, int64_t parts) {
  if (parts == 0) return counted(whole, "item");
  if (whole == 0) return "part of " + counted(parts, "item");
  return counted(whole, "item") + " and part of " + std::to_string(parts) + " more";
}

// `text` and its line end, broken at spaces into lines of at most `width`
// columns where its words allow: a terminal would break it inside a word.
std::string wrapped(std::string_view text, std::optional<size_t> width) {
  if (!width || displayWidth(text) <= *width) return std::string(text) + "\n";
  std::string out, line;
  while (!text.empty()) {
    const size_t space = text.find(' ');
    const std::string_view word = text.substr(0, space);
    text = space == std::string_view::npos ? std::string_view() : text.substr(space + 1);
    if (!line.empty() && displayWidth(line) + 1 + displayWidth(word) > *width) {
      out += line + "\n";
      line.clear();
    }
    if (!line.empty()) line += ' ';
    line += word;
  }
  return out + line + "\n";
}

// What became of one chosen item: the failures of its locations.
struct Outcome {
  size_t position = 0;
  size_t locations = 0;  // each once
  std::vector<const CleanupFailure*> failures;
};

}  // namespace

std::string cleanReport(const ScanResult& scan, std::span<const size_t> chosen,
                        const CleanupResult& cleaned, const TrashWords& trash,
                        std::optional<SpaceNow> space, const Layout& layout) {
  const Paint& paint = layout.paint;
  std::set<std::string> failedPaths;
  for (const CleanupFailure& failure : cleaned.failed) failedPaths.insert(failure.path);

  // A location several items share failed for each of them.
  std::vector<Outcome> outcomes;
  std::set<std::string> matched;
  for (const size_t i : chosen) {
    Outcome outcome{i, 0, {}};
    std::set<std::string> seen;
    for (const Entry& entry : scan.items[i].entries) {
      if (!seen.insert(entry.path).second) continue;
      ++outcome.locations;
      for (const CleanupFailure& failure : cleaned.failed) {
        if (failure.path != entry.path) continue;
        outcome.failures.push_back(&failure);
        matched.insert(failure.path);
      }
    }
    outcomes.push_back(std::move(outcome));
  }
  int64_t whole = 0, parts = 0, none = 0;
  for (const Outcome& outcome : outcomes) {
    if (outcome.failures.empty()) {
      ++whole;
    } else if (outcome.failures.size() < outcome.locations) {
      ++parts;
    } else {
      ++none;
    }
  }

  std::string out;
  const int64_t held = heldBytes(scan, chosen, layout.sizes, failedPaths);
  const int64_t frees = freedBytes(scan, chosen, layout.sizes, failedPaths);
  const bool moved = cleaned.moved > 0 && whole + parts > 0;
  if (moved) {
    // A figure only where it is what the move gives back: files that keep
    // a name elsewhere come off the folders but free nothing.
    out += "Moved " + itemsAndParts(whole, parts);
    if (frees == held) out += " (" + paint.good(humanBytes(frees)) + ")";
    out += " to " + std::string(trash.place) + ".\n";
  } else {
    out += "Nothing was moved.\n";
  }
  if (none + parts > 0 || (!moved && !cleaned.failed.empty())) {
    // Nothing moved: every item chosen failed, whatever its locations say.
    const std::string count =
        moved ? itemsAndParts(none, parts) : counted(static_cast<int64_t>(chosen.size()), "item");
    out += paint.bad("Not moved: " + count) + "\n";
    const size_t numberWidth = std::to_string(scan.items.size()).size();
    for (const Outcome& outcome : outcomes) {
      if (outcome.failures.empty()) continue;
      const Item& item = scan.items[outcome.position];
      out += "  " + padLeft(std::to_string(outcome.position + 1), numberWidth) + "  " +
             printable(item.title) + "\n";
      for (const CleanupFailure* failure : outcome.failures) {
        out += std::string(numberWidth + 6, ' ') +
               printable(fromRoot(scan.root.path, failure->path)) + ": " +
               printable(failure->error) + "\n";
      }
    }
  }
  // Never hidden, though no item chosen holds it.
  bool strayShown = false;
  for (const CleanupFailure& failure : cleaned.failed) {
    if (matched.contains(failure.path)) continue;
    if (!strayShown) out += paint.bad("Not moved, and in no item chosen:") + "\n";
    strayShown = true;
    out += "  " + printable(fromRoot(scan.root.path, failure.path)) + ": " +
           printable(failure.error) + "\n";
  }
  if (!moved) return out;

  if (space && space->totalBytes > 0) {
    out += "Free space now: " + humanBytes(space->freeBytes) + " of " +
           humanBytes(space->totalBytes) + "\n";
  }
  const std::string place(trash.place);
  if (scan.trashBytes) {
    // What it held at the scan and what this move frees once it is emptied:
    // about right, since the items' sizes and the Trash's are not counted
    // alike.
    out += "Emptying " + place + " now gives back about " +
           humanBytes(addBytes(std::max<int64_t>(*scan.trashBytes, 0), frees)) + " in all.\n";
  }
  const std::string restores(trash.whatRestores);
  const std::string howToEmpty(trash.howToEmpty);
  std::string sentence;
  if (frees == held) {
    sentence = "The space returns once " + place + " is emptied (" + howToEmpty +
               "); until then, " + restores + " puts items back.";
  } else if (frees > 0) {
    sentence = "Emptying " + place + " (" + howToEmpty + ") gives back " + humanBytes(frees) +
               ", since some of the files keep other names; until then, " + restores +
               " puts items back.";
  } else {
    sentence = std::string(whole + parts == 1 ? "Its" : "Their") +
               " files keep other names, so emptying " + place + " gives back no space; " +
               restores + " puts items back.";
  }
  out += wrapped(sentence, layout.width);
  return out;
}

}  // namespace dravik::client
