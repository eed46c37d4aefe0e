#include "client/report.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <set>
#include <vector>

#include "base/byte_count.h"
#include "base/lexical_path.h"
#include "base/unicode.h"
#include "client/selection.h"
#include "client/text.h"

namespace dravik::client {
namespace {

constexpr std::string_view separator = " \u00b7 ";
constexpr size_t barColumns = 20;
// Folders shown per level of the size tree: more at the top than below.
constexpr size_t topFolders = 8;
constexpr size_t lowerFolders = 5;
constexpr size_t nameColumnsMax = 32;

std::string plural(int64_t count, std::string_view one, std::string_view many = {}) {
  const std::string word = count == 1     ? std::string(one)
                           : many.empty() ? std::string(one) + "s"
                                          : std::string(many);
  return std::to_string(count) + " " + word;
}

// A project item's note names its stack on its first line; each further line
// says what moving one of its artefacts loses.
std::string_view stackNote(std::string_view note) {
  return note.substr(0, note.find('\n'));
}

std::vector<std::string_view> lossNotes(const Item& item) {
  std::vector<std::string_view> lines;
  if (item.kind != ItemKind::project) return lines;
  std::string_view rest = item.note;
  for (size_t feed; (feed = rest.find('\n')) != std::string_view::npos;) {
    rest.remove_prefix(feed + 1);
    const std::string_view line = rest.substr(0, rest.find('\n'));
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

std::string itemTitle(const Item& item, std::chrono::system_clock::time_point now) {
  std::string title = printable(item.title);
  if (item.kind != ItemKind::project) return title;
  if (const std::string_view stack = stackNote(item.note); !stack.empty()) {
    title += std::string(separator) + printable(stack);
  }
  if (item.modified) title += std::string(separator) + idleText(*item.modified, now);
  return title;
}

std::string itemPath(const ScanResult& scan, const Item& item) {
  if (item.entries.empty()) return "";
  std::string path = printable(fromRoot(scan.root.path, item.entries.front().path));
  if (item.entries.size() > 1) path += " (+" + std::to_string(item.entries.size() - 1) + " more)";
  return path;
}

// A bar of `fraction` of `columns` columns, in eighths of a column.
std::string bar(double fraction, size_t columns) {
  static constexpr std::array<std::string_view, 8> eighths = {
      "", "\u258f", "\u258e", "\u258d", "\u258c", "\u258b", "\u258a", "\u2589"};
  const auto total = static_cast<size_t>(
      std::lround(std::clamp(fraction, 0.0, 1.0) * static_cast<double>(columns) * 8));
  std::string out;
  for (size_t i = 0; i < total / 8; ++i) out += "\u2588";
  out += eighths[total % 8];
  return padRight(out, columns);
}

// What moving `item` alone frees, when some of its files keep a name elsewhere.
std::string sharedNote(const Item& item) {
  const int64_t frees = item.bytes - std::min(item.sharedBytes, item.bytes);
  if (frees == 0) return "moving it alone frees nothing: all of it also has names elsewhere";
  return "moving it alone frees " + humanBytes(frees) + ": " + humanBytes(item.sharedBytes) +
         " of it also has names elsewhere";
}

// The bytes of the chosen items' locations but `leftOut`, each counted once
// and every file in each: what the locations hold, not what moving them frees.
int64_t heldBytes(const ScanResult& scan, std::span<const size_t> chosen,
                  const std::set<std::string>& leftOut) {
  std::set<std::string> seen;
  int64_t bytes = 0;
  for (const size_t i : chosen) {
    for (const Entry& entry : scan.items[i].entries) {
      if (!leftOut.contains(entry.path) && seen.insert(entry.path).second) {
        bytes = addBytes(bytes, entry.bytes);
      }
    }
  }
  return bytes;
}

struct TreeRow {
  std::string name;
  const Node* node = nullptr;
};

void treeRows(const Node& node, int depth, int levels, std::vector<TreeRow>& rows) {
  const size_t shown = depth == 0 ? topFolders : lowerFolders;
  for (size_t i = 0; i < node.children.size() && i < shown; ++i) {
    const Node& child = node.children[i];
    rows.push_back(
        {std::string(2 * static_cast<size_t>(depth), ' ') + printable(child.name), &child});
    if (depth + 1 < levels) treeRows(child, depth + 1, levels, rows);
  }
}

}  // namespace

std::string scanStatus(const ScanProgress& progress, std::chrono::seconds elapsed, size_t width) {
  std::string line = "Scanning" + std::string(separator) + groupedCount(progress.folders) +
                     " folders" + std::string(separator) + groupedCount(progress.files) + " files" +
                     std::string(separator) + humanBytes(progress.bytes) + std::string(separator) +
                     clockText(elapsed);
  const size_t used = displayWidth(line) + displayWidth(separator);
  if (!progress.path.empty() && used + 8 <= width) {
    line += std::string(separator) + shortenMiddle(printable(progress.path), width - used);
  }
  return shortenEnd(line, width);
}

std::string cleanStatus(const CleanProgress& progress, std::string_view root, size_t width) {
  std::string line =
      "Moving " + std::to_string(progress.done + 1) + " of " + std::to_string(progress.of);
  const size_t used = displayWidth(line) + displayWidth(separator);
  if (used + 8 <= width) {
    line += std::string(separator) +
            shortenMiddle(printable(fromRoot(root, progress.path)), width - used);
  }
  return shortenEnd(line, width);
}

std::string itemTable(const ScanResult& scan, const Layout& layout) {
  const Paint& paint = layout.paint;
  if (scan.items.empty()) return "Nothing to recommend in " + printable(scan.root.path) + ".\n";

  struct Row {
    std::string number, id, size, safety, category, title, path;
    // What the safety column is painted as; nothing for a locked item or the header.
    std::optional<Safety> movable;
  };
  std::vector<Row> rows;
  size_t numberWidth = 1, idWidth = 2, sizeWidth = 4, safetyWidth = 6, categoryWidth = 8;
  size_t titleWidth = 5, pathWidth = 4;
  for (size_t i = 0; i < scan.items.size(); ++i) {
    const Item& item = scan.items[i];
    Row row{std::to_string(i + 1),
            layout.ids ? printable(shownId(item)) : std::string(),
            humanBytes(item.bytes),
            std::string(item.cleanable ? safetyName(item.safety) : "locked"),
            std::string(categoryName(item.category)),
            itemTitle(item, layout.now),
            itemPath(scan, item),
            item.cleanable ? std::optional(item.safety) : std::nullopt};
    numberWidth = std::max(numberWidth, row.number.size());
    idWidth = std::max(idWidth, displayWidth(row.id));
    sizeWidth = std::max(sizeWidth, row.size.size());
    categoryWidth = std::max(categoryWidth, row.category.size());
    titleWidth = std::max(titleWidth, displayWidth(row.title));
    pathWidth = std::max(pathWidth, displayWidth(row.path));
    rows.push_back(std::move(row));
  }
  // The fixed columns first; the title and the path share what is left: each
  // gets all it needs if that is at most half, and they split it otherwise.
  // An id is never shortened: a script gives it back to --select.
  const size_t idColumns = layout.ids ? idWidth + 2 : 0;
  const size_t fixed =
      numberWidth + idColumns + sizeWidth + safetyWidth + categoryWidth + 5 * size_t{2};
  if (layout.width && titleWidth + pathWidth > *layout.width - std::min(fixed, *layout.width)) {
    const size_t room = *layout.width - std::min(fixed, *layout.width);
    const size_t half = room / 2;
    if (titleWidth <= half) {
      pathWidth = room - titleWidth;
    } else if (pathWidth <= room - half) {
      titleWidth = room - pathWidth;
    } else {
      titleWidth = half;
      pathWidth = room - half;
    }
  }

  const auto line = [&](const Row& row, bool header) {
    std::string out = padLeft(row.number, numberWidth) + "  ";
    if (layout.ids) out += padRight(row.id, idWidth) + "  ";
    out += padLeft(row.size, sizeWidth) + "  ";
    const std::string safety = padRight(row.safety, safetyWidth);
    if (header) {
      out += safety;
    } else if (row.movable == Safety::safe) {
      out += paint.good(safety);
    } else if (row.movable == Safety::review) {
      out += paint.warn(safety);
    } else {
      out += paint.bad(safety);
    }
    out += "  " + padRight(row.category, categoryWidth) + "  " +
           padRight(shortenMiddle(row.title, titleWidth), titleWidth) + "  " +
           shortenMiddle(row.path, pathWidth);
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return (header ? paint.strong(out) : out) + "\n";
  };
  const auto noteLine = [&](const std::string& text) {
    std::string note = std::string(numberWidth + 2 + idColumns + sizeWidth + 2, ' ') + text;
    if (layout.width) note = shortenEnd(note, *layout.width);
    return paint.faint(note) + "\n";
  };
  std::string out =
      line(Row{"#", "id", "size", "safety", "category", "title", "path", std::nullopt}, true);
  for (size_t i = 0; i < rows.size(); ++i) {
    const Item& item = scan.items[i];
    out += line(rows[i], false);
    for (const std::string_view loss : lossNotes(item)) out += noteLine(printable(loss));
    if (const std::string_view why = whyNotMovable(item); !why.empty()) {
      out += noteLine("cannot be moved: " + std::string(why));
    } else if (item.sharedBytes > 0) {
      out += noteLine(sharedNote(item));
    }
  }
  return out;
}

std::string summaryText(const ScanResult& scan, int depth, const Layout& layout) {
  const Paint& paint = layout.paint;
  std::string out =
      "Scanned " + paint.strong(humanBytes(scan.scannedBytes)) + " in " + printable(scan.root.path);
  if (scan.skipped > 0) {
    out += std::string(separator) + plural(scan.skipped, "entry", "entries") + " skipped";
  }
  out += "\n";
  if (scan.totalBytes > 0) {
    out +=
        "Free space: " + humanBytes(scan.freeBytes) + " of " + humanBytes(scan.totalBytes) + "\n";
  }
  std::vector<size_t> safe;
  int64_t reviewCount = 0;
  for (size_t i = 0; i < scan.items.size(); ++i) {
    const Item& item = scan.items[i];
    if (item.cleanable && item.safety == Safety::safe) {
      safe.push_back(i);
    } else if (item.cleanable) {
      ++reviewCount;
    }
  }
  const int64_t safeBytes = freedBytes(scan, safe);
  const auto safeCount = static_cast<int64_t>(safe.size());
  out += "Safe to move: " + paint.good(humanBytes(safeBytes)) + " in " + plural(safeCount, "item");
  if (reviewCount > 0) out += " (" + plural(reviewCount, "more item") + " to review)";
  out += "\n";

  std::vector<TreeRow> rows;
  treeRows(scan.root, 0, std::max(depth, 1), rows);
  if (rows.empty()) return out;
  out += "Largest folders:\n";
  size_t nameWidth = 4;
  for (const TreeRow& row : rows) nameWidth = std::max(nameWidth, displayWidth(row.name));
  nameWidth = std::min(nameWidth, nameColumnsMax);
  // On a narrow terminal the bar gives way first, then the names: a row that
  // wrapped would split a size in two.
  size_t barWidth = barColumns;
  if (layout.width) {
    constexpr size_t others = 2 + 2 + 2 + 10 + 2 + 4;
    constexpr size_t fewest = 4;
    const size_t room = *layout.width > others ? *layout.width - others : 0;
    if (nameWidth + fewest > room) {
      nameWidth = std::max(room > fewest ? room - fewest : 0, std::min(room, fewest));
    }
    barWidth = std::min(barColumns, room > nameWidth ? room - nameWidth : 0);
  }
  const double whole = scan.root.bytes > 0 ? static_cast<double>(scan.root.bytes) : 1.0;
  for (const TreeRow& row : rows) {
    const double fraction = static_cast<double>(row.node->bytes) / whole;
    std::string line = "  " + padRight(shortenMiddle(row.name, nameWidth), nameWidth) + "  " +
                       paint.good(bar(fraction, barWidth)) + "  " +
                       padLeft(humanBytes(row.node->bytes), 10) + "  " +
                       padLeft(std::to_string(std::lround(fraction * 100)) + "%", 4);
    out += line + "\n";
  }
  return out;
}

std::string choiceText(const ScanResult& scan, std::span<const size_t> chosen,
                       const Layout& layout) {
  std::string out;
  for (const size_t i : chosen) {
    const Item& item = scan.items[i];
    std::string line = padLeft(std::to_string(i + 1), 4) + "  " +
                       padLeft(humanBytes(item.bytes), 10) + "  " + itemTitle(item, layout.now);
    if (layout.width) line = shortenEnd(line, *layout.width);
    out += line + "\n";
  }
  const int64_t frees = freedBytes(scan, chosen);
  const std::string items = plural(static_cast<int64_t>(chosen.size()), "item");
  if (frees == heldBytes(scan, chosen, {})) {
    out += "Chosen: " + items + ", " + layout.paint.strong(humanBytes(frees)) + "\n";
  } else if (frees > 0) {
    out += "Chosen: " + items + ", freeing " + layout.paint.strong(humanBytes(frees)) + "\n";
  } else {
    out += "Chosen: " + items + ", freeing no space: " + (chosen.size() == 1 ? "its" : "their") +
           " files keep other names\n";
  }
  return out;
}

int64_t freedBytes(const ScanResult& scan, std::span<const size_t> chosen,
                   const std::set<std::string>& leftOut) {
  std::set<std::string> moving;
  int64_t bytes = 0;
  for (const size_t i : chosen) {
    for (const Entry& entry : scan.items[i].entries) {
      if (leftOut.contains(entry.path) || !moving.insert(entry.path).second) continue;
      bytes = addBytes(bytes, entry.bytes - std::clamp<int64_t>(entry.sharedBytes, 0, entry.bytes));
    }
  }
  // Files shared only among the moving locations are freed with the last of them.
  for (const SharedBetween& shared : scan.sharedBetween) {
    const bool all = std::all_of(shared.paths.begin(), shared.paths.end(),
                                 [&](const std::string& path) { return moving.contains(path); });
    if (all && !shared.paths.empty()) bytes = addBytes(bytes, std::max<int64_t>(shared.bytes, 0));
  }
  return std::clamp<int64_t>(bytes, 0, std::max<int64_t>(scan.scannedBytes, 0));
}

std::string cleanReport(const ScanResult& scan, std::span<const size_t> chosen,
                        const CleanupResult& cleaned, std::string_view trashPlace,
                        const Layout& layout) {
  const Paint& paint = layout.paint;
  std::set<std::string> failedPaths;
  for (const CleanupFailure& failure : cleaned.failed) failedPaths.insert(failure.path);
  const int64_t frees = freedBytes(scan, chosen, failedPaths);
  std::string out;
  if (cleaned.moved > 0) {
    const std::string moved = "Moved " + plural(cleaned.moved, "location");
    if (frees == heldBytes(scan, chosen, failedPaths)) {
      out +=
          moved + " (" + paint.good(humanBytes(frees)) + ") to " + std::string(trashPlace) + ".\n";
    } else if (frees > 0) {
      out += moved + " to " + std::string(trashPlace) + ", freeing " +
             paint.good(humanBytes(frees)) + " once it is emptied.\n";
    } else {
      out += moved + " to " + std::string(trashPlace) + ".\n" +
             (cleaned.moved == 1 ? "Its" : "Their") +
             " files keep other names, so emptying it frees no space.\n";
    }
  } else {
    out += "Nothing was moved.\n";
  }
  if (!cleaned.failed.empty()) {
    out +=
        paint.bad("Not moved: " + plural(static_cast<int64_t>(cleaned.failed.size()), "location")) +
        "\n";
    for (const CleanupFailure& failure : cleaned.failed) {
      out += "  " + printable(fromRoot(scan.root.path, failure.path)) + ": " +
             printable(failure.error) + "\n";
    }
  }
  if (cleaned.moved > 0) {
    out += "They can be restored from " + std::string(trashPlace) + ".\n";
  }
  return out;
}

std::string fromRoot(std::string_view root, std::string_view path, paths::PathStyle style) {
  const std::optional<std::string> below = paths::relativeInside(root, path, style);
  if (!below || *below == ".") return std::string(path);
  return *below;
}

}  // namespace dravik::client
