#pragma once

// What the client shows of a scan and a clean: the status lines, the table
// of items, the summary and the largest folders, and the choice.

#include <chrono>
#include <cstddef>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "base/lexical_path.h"
#include "client/shown_size.h"
#include "client/terminal.h"
#include "domain/records.h"

namespace dravik::client {

// How this system's Trash is named, emptied and restored from, in words for
// sentences (platform/console.h, platform/trash_words.h).
struct TrashWords {
  std::string_view place;         // "the Trash"
  std::string_view howToEmpty;    // "in your file manager, or with trash-empty"
  std::string_view whatRestores;  // "your file manager or trash-restore"
};

// How the report is laid out: the columns of the terminal (none: nothing is
// shortened), the time idle projects are measured against, colours, and
// whether the table shows each item's id, as --list does for scripts.
struct Layout {
  std::optional<size_t> width;
  std::chrono::system_clock::time_point now;
  Paint paint{false};
  bool ids = false;
  SizeKind sizes = SizeKind::disk;
  TrashWords trash = {};
};

// The one updating line while a scan of `root` runs: counts, size, clock and
// the folder being read from `root`, in at most `width` columns. A narrow
// line drops the folder first, then the counts, and keeps the size and clock.
std::string scanStatus(const ScanProgress& progress, std::string_view root,
                       std::chrono::seconds elapsed, size_t width);
// The one updating line while a clean runs.
std::string cleanStatus(const CleanProgress& progress, std::string_view root, size_t width);

// The recommendations in the engine's order, numbered from 1.
std::string itemTable(const ScanResult& scan, const Layout& layout);
// Scanned size, free space, the safe total and the largest folders of the
// size tree, `depth` levels of them.
std::string summaryText(const ScanResult& scan, int depth, const Layout& layout);
// What the keep list left out of the scan, on a line; empty when nothing.
std::string keptText(const ScanResult& scan, const Layout& layout);
// A line that says the Trash is large already, when it holds over
// `largeTrash`; empty otherwise.
inline constexpr int64_t largeTrash = int64_t{1} << 30;
std::string largeTrashText(const ScanResult& scan, const Layout& layout);
// The places of the keep list, one a line, or that there are none.
std::string keptListText(std::span<const std::string> kept);
// The chosen items again, with their total.
std::string choiceText(const ScanResult& scan, std::span<const size_t> chosen,
                       const Layout& layout);
// What moving the chosen items frees once the Trash is emptied, but for the
// locations in `leftOut`: each file once, and none that keeps a name
// elsewhere. Never more than the scan counted.
int64_t freedBytes(const ScanResult& scan, std::span<const size_t> chosen, SizeKind sizes,
                   const std::set<std::string>& leftOut = {});
// What the chosen items' locations but `leftOut` hold, each location once and
// every file in each: what comes off the folders, not what moving them frees.
int64_t heldBytes(const ScanResult& scan, std::span<const size_t> chosen, SizeKind sizes,
                  const std::set<std::string>& leftOut = {});

// `path` as the report shows it: relative to the scanned folder `root` when it
// lies below it, whole when it is the folder itself or lies elsewhere.
std::string fromRoot(std::string_view root, std::string_view path,
                     paths::PathStyle style = paths::nativeStyle);

}  // namespace dravik::client
