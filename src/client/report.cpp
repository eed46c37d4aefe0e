#include "client/report.h"

#include <algorithm>
#include <array>
#include <cctype>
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
std::string sharedNote(const Item& item, SizeKind sizes) {
  const int64_t bytes = shownBytes(item, sizes);
  const int64_t shared = shownSharedBytes(item, sizes);
  const int64_t frees = bytes - std::min(shared, bytes);
  if (frees == 0) return "moving it alone frees nothing: all of it also has names elsewhere";
  return "moving it alone frees " + humanBytes(frees) + ": " + humanBytes(shared) +
         " of it also has names elsewhere";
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

std::string scanStatus(const ScanProgress& progress, std::string_view root,
                       std::chrono::seconds elapsed, size_t width) {
  std::vector<std::string> parts = {"Scanning", groupedCount(progress.folders) + " folders",
                                    groupedCount(progress.files) + " files",
                                    humanBytes(progress.bytes)};
  // What is found so far, once there is something.
  if (progress.items > 0) {
    parts.push_back("found " + plural(progress.items, "item") + ", " +
                    humanBytes(progress.itemBytes));
  }
  parts.push_back(clockText(elapsed));
  const size_t allParts = parts.size();
  const auto joined = [&] {
    std::string line;
    for (const std::string& part : parts) {
      if (!line.empty()) line += separator;
      line += part;
    }
    return line;
  };
  // The folders, then the files, the word and what was found give way;
  // size and clock stay.
  std::vector<size_t> drops = {1, 1, 0};
  if (progress.items > 0) drops.push_back(1);  // then what was found
  for (const size_t dropped : drops) {
    if (displayWidth(joined()) <= width) break;
    parts.erase(parts.begin() + static_cast<ptrdiff_t>(dropped));
  }
  std::string line = joined();
  const size_t used = displayWidth(line) + displayWidth(separator);
  if (!progress.path.empty() && parts.size() == allParts && used + 8 <= width) {
    line += std::string(separator) +
            shortenPath(printable(fromRoot(root, progress.path)), width - used);
  }
  return shortenEnd(line, width);
}

std::string cleanStatus(const CleanProgress& progress, std::string_view root, size_t width) {
  std::string line =
      "Moving " + std::to_string(progress.done + 1) + " of " + std::to_string(progress.of);
  const size_t used = displayWidth(line) + displayWidth(separator);
  if (used + 8 <= width) {
    line += std::string(separator) +
            shortenPath(printable(fromRoot(root, progress.path)), width - used);
  }
  return shortenEnd(line, width);
}

std::string itemTable(const ScanResult& scan, const Layout& layout) {
  const Paint& paint = layout.paint;
  if (scan.items.empty()) return "Nothing to recommend in " + printable(scan.root.path) + ".\n";

  struct Row {
    std::string number, id, size, safety, category, idle, title, path;
    std::string tail;  // after the path, never cut: "(+1 more)"
    // What the safety column is painted as; nothing for a locked item or the header.
    std::optional<Safety> movable;
  };
  std::vector<Row> rows;
  size_t numberWidth = 1, idWidth = 2, sizeWidth = 4, safetyWidth = 6, categoryWidth = 8;
  size_t idleWidth = 0, titleWidth = 5, pathWidth = 4, shortestPath = 4;
  for (size_t i = 0; i < scan.items.size(); ++i) {
    const Item& item = scan.items[i];
    Row row{std::to_string(i + 1),
            layout.ids ? printable(shownId(item)) : std::string(),
            humanBytes(shownBytes(item, layout.sizes)),
            std::string(item.cleanable ? safetyName(item.safety) : "locked"),
            std::string(categoryName(item.category)),
            item.kind == ItemKind::project && item.modified ? idleSpan(*item.modified, layout.now)
                                                            : std::string(),
            printable(item.title),
            item.entries.empty() ? std::string()
                                 : printable(fromRoot(scan.root.path, item.entries.front().path)),
            item.entries.size() > 1 ? " (+" + std::to_string(item.entries.size() - 1) + " more)"
                                    : std::string(),
            item.cleanable ? std::optional(item.safety) : std::nullopt};
    if (item.kind == ItemKind::project) {
      if (const std::string_view stack = stackNote(item.note); !stack.empty()) {
        row.title += std::string(separator) + printable(stack);
      }
    }
    numberWidth = std::max(numberWidth, row.number.size());
    idWidth = std::max(idWidth, displayWidth(row.id));
    sizeWidth = std::max(sizeWidth, row.size.size());
    categoryWidth = std::max(categoryWidth, row.category.size());
    if (!row.idle.empty()) idleWidth = std::max({idleWidth, size_t{4}, displayWidth(row.idle)});
    titleWidth = std::max(titleWidth, displayWidth(row.title));
    pathWidth = std::max(pathWidth, displayWidth(row.path) + displayWidth(row.tail));
    shortestPath = std::max(shortestPath, shortestPathWidth(row.path, row.tail));
    rows.push_back(std::move(row));
  }
  // The fixed columns first, never cut: an id is given back to --select, and
  // an idle time is what a project is judged by. The title and the path share
  // the rest, the title cut first; where even that leaves too little, each
  // row takes two lines, the idle time and the path on the second.
  const size_t idColumns = layout.ids ? idWidth + 2 : 0;
  const size_t idleColumns = idleWidth > 0 ? idleWidth + 2 : 0;
  const size_t leadWidth = numberWidth + 2 + idColumns + sizeWidth + 2 + safetyWidth + 2;
  const size_t fixed = leadWidth + categoryWidth + 2 + idleColumns + 2;
  const size_t titleFloor = std::min<size_t>(titleWidth, 12);
  const bool twoLines = layout.width && fixed + shortestPath + titleFloor > *layout.width;
  if (layout.width && !twoLines) {
    const size_t room = *layout.width - fixed;
    const SharedRoom share = shareRoom(titleWidth, pathWidth, shortestPath, room);
    // What the shortened paths leave of their column goes to the titles.
    size_t pathUsed = 0;
    for (const Row& row : rows) {
      pathUsed = std::max(pathUsed, displayWidth(shortenPath(row.path, share.path, row.tail)));
    }
    titleWidth = std::min(titleWidth, room - pathUsed);
    pathWidth = pathUsed;
  }

  const auto safetyText = [&](const Row& row, bool header) {
    std::string safety = padRight(row.safety, safetyWidth);
    if (header) return safety;
    if (row.movable == Safety::safe) return paint.good(safety);
    if (row.movable == Safety::review) return paint.warn(safety);
    return paint.bad(safety);
  };
  const auto finish = [&](std::string out, bool header) {
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return (header ? paint.strong(out) : out) + "\n";
  };
  const auto lead = [&](const Row& row, bool header) {
    std::string out = padLeft(row.number, numberWidth) + "  ";
    if (layout.ids) out += padRight(row.id, idWidth) + "  ";
    return out + padLeft(row.size, sizeWidth) + "  " + safetyText(row, header) + "  ";
  };
  const auto line = [&](const Row& row, bool header) {
    std::string out = lead(row, header);
    if (twoLines) {
      const size_t room = *layout.width > leadWidth ? *layout.width - leadWidth : 0;
      out = finish(out + shortenEnd(row.title, room), header);
      // The second line begins where the size does.
      const std::string indent(numberWidth + 2 + idColumns, ' ');
      std::string second = row.idle.empty()      ? std::string()
                           : row.idle == "today" ? "active today" + std::string(separator)
                                                 : "idle " + row.idle + std::string(separator);
      const size_t used = indent.size() + displayWidth(second);
      const size_t pathRoom = *layout.width > used ? *layout.width - used : 0;
      second += shortenPath(row.path, pathRoom, row.tail);
      if (header || (row.path.empty() && row.idle.empty())) return out;
      return out + finish(indent + second, false);
    }
    out += padRight(row.category, categoryWidth) + "  ";
    if (idleColumns > 0) out += padRight(row.idle, idleWidth) + "  ";
    out += padRight(shortenEnd(row.title, titleWidth), titleWidth) + "  ";
    out += layout.width ? shortenPath(row.path, pathWidth, row.tail) : row.path + row.tail;
    return finish(out, header);
  };
  const auto noteLine = [&](const std::string& text) {
    std::string note = std::string(numberWidth + 2 + idColumns + sizeWidth + 2, ' ') + text;
    if (layout.width) note = shortenEnd(note, *layout.width);
    return paint.faint(note) + "\n";
  };
  std::string out = line(Row{"#", "id", "size", "safety", "category", idleWidth > 0 ? "idle" : "",
                             "title", twoLines ? "" : "path", "", std::nullopt},
                         true);
  for (size_t i = 0; i < rows.size(); ++i) {
    const Item& item = scan.items[i];
    out += line(rows[i], false);
    for (const std::string_view loss : lossNotes(item)) out += noteLine(printable(loss));
    if (const std::string_view why = whyNotMovable(item); !why.empty()) {
      out += noteLine("cannot be moved: " + std::string(why));
    } else if (shownSharedBytes(item, layout.sizes) > 0) {
      out += noteLine(sharedNote(item, layout.sizes));
    }
  }
  return out;
}

std::string summaryText(const ScanResult& scan, int depth, const Layout& layout) {
  const Paint& paint = layout.paint;
  std::string out = "Scanned " + paint.strong(humanBytes(shownScannedBytes(scan, layout.sizes))) +
                    " in " + printable(scan.root.path);
  // Links are never followed by design; what went wrong is the rest.
  const int64_t unread = scan.skipped - std::min(scan.links, scan.skipped);
  if (unread > 0) out += std::string(separator) + plural(unread, "entry", "entries") + " skipped";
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
  const int64_t safeBytes = freedBytes(scan, safe, layout.sizes);
  const auto safeCount = static_cast<int64_t>(safe.size());
  out += "Safe to move: " + paint.good(humanBytes(safeBytes)) + " in " + plural(safeCount, "item");
  if (reviewCount > 0) out += " (" + plural(reviewCount, "more item") + " to review)";
  out += "\n";
  out += keptText(scan, layout);
  out += largeTrashText(scan, layout);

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
  const int64_t rootBytes = shownBytes(scan.root, layout.sizes);
  const double whole = rootBytes > 0 ? static_cast<double>(rootBytes) : 1.0;
  for (const TreeRow& row : rows) {
    const int64_t bytes = shownBytes(*row.node, layout.sizes);
    const double fraction = static_cast<double>(bytes) / whole;
    std::string line = "  " + padRight(shortenMiddle(row.name, nameWidth), nameWidth) + "  " +
                       paint.good(bar(fraction, barWidth)) + "  " + padLeft(humanBytes(bytes), 10) +
                       "  " + padLeft(std::to_string(std::lround(fraction * 100)) + "%", 4);
    out += line + "\n";
  }
  return out;
}

std::string keptText(const ScanResult& scan, const Layout& layout) {
  if (scan.keptItems <= 0) return "";
  std::string out = "Kept, not offered: " + humanBytes(shownKeptBytes(scan, layout.sizes)) +
                    " in " + plural(scan.keptItems, "item") + " (dravik --kept lists the places)";
  if (layout.width) out = shortenEnd(out, *layout.width);
  return layout.paint.faint(out) + "\n";
}

std::string largeTrashText(const ScanResult& scan, const Layout& layout) {
  if (!scan.trashBytes || *scan.trashBytes <= largeTrash || layout.trash.place.empty()) return "";
  std::string place(layout.trash.place);
  place[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(place[0])));
  return place + " holds " + layout.paint.strong(humanBytes(*scan.trashBytes)) +
         " already: emptying it (" + std::string(layout.trash.howToEmpty) +
         ") is the quickest way to free space, and only you can do it.\n";
}

std::string keptListText(std::span<const std::string> kept) {
  if (kept.empty()) return "Nothing is kept: every place may be offered.\n";
  std::string out = "Kept, never offered:\n";
  for (const std::string& path : kept) out += "  " + printable(path) + "\n";
  return out;
}

std::string choiceText(const ScanResult& scan, std::span<const size_t> chosen,
                       const Layout& layout) {
  std::string out;
  for (const size_t i : chosen) {
    const Item& item = scan.items[i];
    std::string line = padLeft(std::to_string(i + 1), 4) + "  " +
                       padLeft(humanBytes(shownBytes(item, layout.sizes)), 10) + "  " +
                       itemTitle(item, layout.now);
    if (layout.width) line = shortenEnd(line, *layout.width);
    out += line + "\n";
  }
  const int64_t frees = freedBytes(scan, chosen, layout.sizes);
  const std::string items = plural(static_cast<int64_t>(chosen.size()), "item");
  if (frees == heldBytes(scan, chosen, layout.sizes)) {
    out += "Chosen: " + items + ", " + layout.paint.strong(humanBytes(frees)) + "\n";
  } else if (frees > 0) {
    out += "Chosen: " + items + ", freeing " + layout.paint.strong(humanBytes(frees)) + "\n";
  } else {
    out += "Chosen: " + items + ", freeing no space: " + (chosen.size() == 1 ? "its" : "their") +
           " files keep other names\n";
  }
  return out;
}

int64_t freedBytes(const ScanResult& scan, std::span<const size_t> chosen, SizeKind sizes,
                   const std::set<std::string>& leftOut) {
  std::set<std::string> moving;
  int64_t bytes = 0;
  for (const size_t i : chosen) {
    for (const Entry& entry : scan.items[i].entries) {
      if (leftOut.contains(entry.path) || !moving.insert(entry.path).second) continue;
      const int64_t held = shownBytes(entry, sizes);
      bytes = addBytes(bytes, held - std::clamp<int64_t>(shownSharedBytes(entry, sizes), 0, held));
    }
  }
  // Files shared only among the moving locations are freed with the last of them.
  for (const SharedBetween& shared : scan.sharedBetween) {
    const bool all = std::all_of(shared.paths.begin(), shared.paths.end(),
                                 [&](const std::string& path) { return moving.contains(path); });
    if (all && !shared.paths.empty()) {
      bytes = addBytes(bytes, std::max<int64_t>(shownBytes(shared, sizes), 0));
    }
  }
  return std::clamp<int64_t>(bytes, 0, std::max<int64_t>(shownScannedBytes(scan, sizes), 0));
}

int64_t heldBytes(const ScanResult& scan, std::span<const size_t> chosen, SizeKind sizes,
                  const std::set<std::string>& leftOut) {
  std::set<std::string> seen;
  int64_t bytes = 0;
  for (const size_t i : chosen) {
    for (const Entry& entry : scan.items[i].entries) {
      if (!leftOut.contains(entry.path) && seen.insert(entry.path).second) {
        bytes = addBytes(bytes, shownBytes(entry, sizes));
      }
    }
  }
  return bytes;
}

std::string fromRoot(std::string_view root, std::string_view path, paths::PathStyle style) {
  const std::optional<std::string> below = paths::relativeInside(root, path, style);
  if (!below || *below == ".") return std::string(path);
  return *below;
}

}  // namespace dravik::client
