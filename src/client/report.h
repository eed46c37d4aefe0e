#pragma once

// What the client shows of a scan and a clean: the status lines, the table
// of items, the summary and the largest folders, the choice and the report of
// what moved.

#include <chrono>
#include <cstddef>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "base/lexical_path.h"
#include "client/terminal.h"
#include "domain/records.h"

namespace dravik::client {

// How the report is laid out: the columns of the terminal (none: nothing is
// shortened), the time idle projects are measured against, colours, and
// whether the table shows each item's id, as --list does for scripts.
struct Layout {
  std::optional<size_t> width;
  std::chrono::system_clock::time_point now;
  Paint paint{false};
  bool ids = false;
};

// The one updating line while a scan runs: counts, size, clock and the folder
// being read, in at most `width` columns.
std::string scanStatus(const ScanProgress& progress, std::chrono::seconds elapsed, size_t width);
// The one updating line while a clean runs.
std::string cleanStatus(const CleanProgress& progress, std::string_view root, size_t width);

// The recommendations in the engine's order, numbered from 1.
std::string itemTable(const ScanResult& scan, const Layout& layout);
// Scanned size, free space, the safe total and the largest folders of the
// size tree, `depth` levels of them.
std::string summaryText(const ScanResult& scan, int depth, const Layout& layout);
// The chosen items again, with their total.
std::string choiceText(const ScanResult& scan, std::span<const size_t> chosen,
                       const Layout& layout);
// What moved, what did not and why, and where the moved items are now.
std::string cleanReport(const ScanResult& scan, std::span<const size_t> chosen,
                        const CleanupResult& cleaned, std::string_view trashPlace,
                        const Layout& layout);

// What moving the chosen items frees once the Trash is emptied, but for the
// locations in `leftOut`: each file once, and none that keeps a name
// elsewhere. Never more than the scan counted.
int64_t freedBytes(const ScanResult& scan, std::span<const size_t> chosen,
                   const std::set<std::string>& leftOut = {});

// `path` as the report shows it: relative to the scanned folder `root` when it
// lies below it, whole when it is the folder itself or lies elsewhere.
std::string fromRoot(std::string_view root, std::string_view path,
                     paths::PathStyle style = paths::nativeStyle);

}  // namespace dravik::client
