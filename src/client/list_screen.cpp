#include "client/list_screen.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>

#include "base/lexical_path.h"
#include "base/unicode.h"
#include "client/idle_filter.h"
#include "client/selection.h"
#include "client/text.h"
#include "platform/full_screen.h"

namespace dravik::client {
namespace {

using platform::Key;

constexpr std::string_view separator = " \u00b7 ";
constexpr size_t safetyColumns = 6;
// How long a wait for a key lasts before the size is looked at again.
constexpr std::chrono::milliseconds keyWait{250};

std::string_view firstLine(std::string_view text) {
  return text.substr(0, text.find('\n'));
}

// The whole note on one line.
std::string noteText(std::string_view note) {
  std::string out;
  for (size_t at = 0; at <= note.size();) {
    const size_t feed = std::min(note.find('\n', at), note.size());
    const std::string_view line = trimSpace(note.substr(at, feed - at));
    if (!line.empty()) {
      if (!out.empty()) out += separator;
      out += line;
    }
    at = feed + 1;
  }
  return printable(out);
}

std::string rowTitle(const Item& item) {
  std::string title = printable(item.title);
  // A project's note begins with its stack; a rule's note says why to look first.
  const std::string_view note = firstLine(item.note);
  if (!note.empty() && (item.kind == ItemKind::project || item.safety == Safety::review)) {
    title += std::string(separator) + printable(note);
  }
  if (const std::string_view why = whyNotMovable(item); !why.empty()) {
    title += std::string(separator) + "cannot be moved: " + std::string(why);
  }
  return title;
}

std::string rowIdle(const Item& item, const Layout& layout) {
  if (item.kind != ItemKind::project || !item.modified) return "";
  return idleText(*item.modified, layout.now);
}

struct PathText {
  std::string path;
  std::string tail;  // "(+1 more)", never cut
};

PathText rowPath(const ScanResult& scan, const Item& item, const ListRow& row) {
  if (row.entry) return {printable(fromRoot(scan.root.path, item.entries[*row.entry].path)), ""};
  if (item.entries.empty()) return {};
  PathText out{printable(fromRoot(scan.root.path, item.entries.front().path)), ""};
  if (item.entries.size() > 1)
    out.tail = " (+" + std::to_string(item.entries.size() - 1) + " more)";
  return out;
}

// The widths of the columns that are never cut: as wide as their widest
// text, so that titles and paths get the rest.
struct FixedColumns {
  size_t size = 4;
  size_t idle = 0;  // none without an idle project or room for one
  // What the rows in view share of the rest; no path column when too narrow.
  size_t title = 0;
  size_t path = 0;
};

constexpr size_t leadColumns = 6;  // "> [x] "

std::string rowText(const ScanResult& scan, const ListRow& row) {
  const Item& item = scan.items[row.item];
  return row.entry ? "\u2514 " + printable(item.entries[*row.entry].name) : rowTitle(item);
}

FixedColumns fixedColumns(const ScanResult& scan, const Layout& layout, size_t columns) {
  FixedColumns out;
  for (const Item& item : scan.items) {
    out.size = std::max(out.size, humanBytes(shownBytes(item, layout.sizes)).size());
    if (columns >= 60) out.idle = std::max(out.idle, displayWidth(rowIdle(item, layout)));
  }
  return out;
}

// The title and path columns of the rows from `first` to `last`, aligned
// as the table's are: the title gives way first, the path keeps its last name.
void shareTextColumns(FixedColumns& widths, const ScanResult& scan, const ListModel& model,
                      size_t first, size_t last, size_t columns) {
  const size_t used =
      leadColumns + widths.size + 2 + safetyColumns + 2 + (widths.idle > 0 ? widths.idle + 2 : 0);
  const size_t room = columns > used + 2 ? columns - used - 2 : 0;
  size_t title = 0, path = 0, shortest = 0;
  for (size_t at = first; at < last; ++at) {
    const ListRow& row = model.rows()[at];
    const PathText text = rowPath(scan, scan.items[row.item], row);
    title = std::max(title, displayWidth(rowText(scan, row)));
    path = std::max(path, displayWidth(text.path) + displayWidth(text.tail));
    shortest = std::max(shortest, shortestPathWidth(text.path, text.tail));
  }
  if (room < shortest + std::min<size_t>(title, 12)) {
    // Too narrow for both: the titles alone, the path in the detail below.
    widths.title = columns > used ? columns - used : 0;
    widths.path = 0;
    return;
  }
  const SharedRoom share = shareRoom(title, path, shortest, room);
  size_t pathUsed = 0;
  for (size_t at = first; at < last; ++at) {
    const ListRow& row = model.rows()[at];
    const PathText text = rowPath(scan, scan.items[row.item], row);
    pathUsed = std::max(pathUsed, displayWidth(shortenPath(text.path, share.path, text.tail)));
  }
  widths.title = std::min(title, room - pathUsed);
  widths.path = pathUsed;
}

// One row of the list in `columns`: the cursor, whether it is chosen, size,
// safety, idle time, title and path.
std::string rowLine(const ScanResult& scan, const ListModel& model, size_t at,
                    const FixedColumns& fixedWidths, const Layout& layout, size_t columns) {
  const size_t sizeColumns = fixedWidths.size;
  const size_t idleColumns = fixedWidths.idle;
  const bool idleColumn = idleColumns > 0;
  const Paint& paint = layout.paint;
  const ListRow& row = model.rows()[at];
  const Item& item = scan.items[row.item];
  const bool cursor = at == model.cursor();
  std::string mark = " - ";
  if (item.cleanable && row.entry) {
    mark = model.isEntryChosen(row.item, *row.entry) ? "[x]" : "[ ]";
  } else if (item.cleanable) {
    mark = model.isWhole(row.item) ? "[x]" : model.isChosen(row.item) ? "[~]" : "[ ]";
  }
  std::string lead = std::string(cursor ? ">" : " ") + " " + mark + " ";
  std::string size, safety, idle;
  const std::string title = rowText(scan, row);
  if (row.entry) {
    const Entry& entry = item.entries[*row.entry];
    size = padLeft(humanBytes(shownBytes(entry, layout.sizes)), sizeColumns);
    safety = padRight("", safetyColumns);
    idle = idleColumn ? padRight("", idleColumns) + "  " : "";
  } else {
    size = padLeft(humanBytes(shownBytes(item, layout.sizes)), sizeColumns);
    safety = padRight(item.cleanable ? safetyName(item.safety) : "locked", safetyColumns);
    idle = idleColumn ? padRight(rowIdle(item, layout), idleColumns) + "  " : "";
  }
  const std::string fixed = lead + size + "  " + safety + "  " + idle;
  std::string shownTitle, shownPath;
  if (fixedWidths.path == 0) {
    shownTitle = shortenEnd(title, fixedWidths.title);
  } else {
    const PathText path = rowPath(scan, item, row);
    shownTitle = padRight(shortenEnd(title, fixedWidths.title), fixedWidths.title) + "  ";
    shownPath = shortenPath(path.path, fixedWidths.path, path.tail);
  }
  std::string text = shortenEnd(fixed + shownTitle + shownPath, columns);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  if (cursor && paint.on()) return paint.inverse(padRight(text, columns));
  if (!item.cleanable) return paint.faint(text);
  if (!paint.on() || row.entry) return text;
  // Only the safety word is coloured; the fixed columns never shift it.
  const size_t at2 = lead.size() + size.size() + 2;
  const std::string word =
      text.substr(at2, std::min(safety.size(), text.size() - std::min(at2, text.size())));
  const std::string painted = item.safety == Safety::safe ? paint.good(word) : paint.warn(word);
  return text.substr(0, at2) + painted + text.substr(std::min(text.size(), at2 + word.size()));
}

// What the cursor's row holds in full: the path, and why it cannot move or
// what its rule says.
std::vector<std::string> detailLines(const ScanResult& scan, const ListModel& model,
                                     const Layout& layout, size_t columns) {
  if (model.rows().empty()) return {"", ""};
  const ListRow& row = model.current();
  const Item& item = scan.items[row.item];
  // The path line: where it is, cut from the left so that its names stay.
  std::string lead, path, tail;
  std::string about;
  if (row.entry) {
    path = printable(item.entries[*row.entry].path);
    about = "a folder of " + printable(item.title) + ": Space chooses it alone";
  } else {
    if (item.kind == ItemKind::project && item.modified) {
      lead = idleText(*item.modified, layout.now) + std::string(separator);
    }
    if (!item.entries.empty()) path = printable(item.entries.front().path);
    if (item.entries.size() > 1) {
      tail = " (+" + std::to_string(item.entries.size() - 1) + " more)";
    }
    about = noteText(item.note);
    if (item.kind == ItemKind::project && item.cleanable && !model.isOpen(row.item)) {
      about += std::string(about.empty() ? "" : separator) + "\u2192 its folders one by one";
    }
    if (const std::string_view why = whyNotMovable(item); !why.empty()) {
      about = "cannot be moved: " + std::string(why) +
              (about.empty() ? "" : std::string(separator) + about);
    } else if (shownSharedBytes(item, layout.sizes) > 0) {
      const int64_t bytes = shownBytes(item, layout.sizes);
      const int64_t frees = bytes - std::min(shownSharedBytes(item, layout.sizes), bytes);
      about += std::string(about.empty() ? "" : separator) + "moving it alone frees " +
               humanBytes(frees);
    }
  }
  const size_t leadWidth = std::min(displayWidth(lead), columns);
  const std::string where =
      shortenEnd(lead, columns) + shortenPath(path, columns - leadWidth, tail);
  return {layout.paint.faint(shortenEnd(where, columns)),
          layout.paint.faint(shortenEnd(about, columns))};
}

std::string chosenText(const ScanResult& scan, const ListModel& model, SizeKind sizes) {
  const std::vector<size_t> chosen = model.chosen();
  const auto count = static_cast<int64_t>(chosen.size());
  const auto parts = static_cast<int64_t>(model.parts().size());
  std::string out = "Chosen: " + std::to_string(count) + (count == 1 ? " item, " : " items, ");
  if (parts > 0) out.insert(out.size() - 2, " (" + std::to_string(parts) + " in part)");
  return out + humanBytes(freedBytes(scan, chosen, sizes, model.notMoving()));
}

// The keys in the order they give way on a narrow screen, from the last: a
// hint is shown whole or not at all.
constexpr std::string_view keyHints[] = {"Space choose", "a all",  "s safe",
                                         "o older",      "K keep", "f sizes",
                                         "Enter move",   "q quit", "\u2192 open"};

std::string keysLine(size_t columns) {
  std::string out;
  for (const std::string_view hint : keyHints) {
    const std::string next =
        out.empty() ? std::string(hint) : out + std::string(separator) + std::string(hint);
    if (displayWidth(next) > columns) break;
    out = next;
  }
  return out;
}

}  // namespace

std::vector<std::string> placesToKeep(const Item& item) {
  std::vector<std::string> out;
  if (item.kind == ItemKind::project && !item.entries.empty()) {
    // The project's folder holds every artefact and is named as the item is.
    std::string folder = paths::dirName(item.entries.front().path);
    for (const Entry& entry : item.entries) {
      while (!paths::containsPath(folder, entry.path) && paths::dirName(folder) != folder) {
        folder = paths::dirName(folder);
      }
    }
    for (std::string up = folder; !up.empty(); up = paths::dirName(up)) {
      if (paths::baseName(up) == item.title) {
        folder = up;
        break;
      }
      if (paths::dirName(up) == up) break;
    }
    out.push_back(folder);
    return out;
  }
  for (const Entry& entry : item.entries) {
    if (std::find(out.begin(), out.end(), entry.path) == out.end()) out.push_back(entry.path);
  }
  return out;
}

std::vector<std::string> listLines(const ScanResult& scan, ListModel& model, const Layout& layout,
                                   size_t columns, size_t rows, const ScreenNotes& notes) {
  const Paint& paint = layout.paint;
  std::vector<std::string> lines;
  // The keys and the detail give way to the rows on a short screen.
  const bool roomy = rows >= 8;
  if (roomy) {
    lines.push_back(notes.message.empty() ? paint.faint(keysLine(columns))
                                          : paint.strong(shortenEnd(notes.message, columns)));
  }
  FixedColumns fixed = fixedColumns(scan, layout, columns);
  const size_t below = roomy ? 3 : 1;
  const size_t height = rows > lines.size() + below ? rows - lines.size() - below : 1;
  model.inView(height);
  shareTextColumns(fixed, scan, model, model.top(),
                   std::min(model.rows().size(), model.top() + height), columns);
  for (size_t at = model.top(); at < model.rows().size() && at < model.top() + height; ++at) {
    lines.push_back(rowLine(scan, model, at, fixed, layout, columns));
  }
  while (lines.size() < (roomy ? 1 : 0) + height) lines.emplace_back();
  if (roomy) {
    for (std::string& line : detailLines(scan, model, layout, columns))
      lines.push_back(std::move(line));
  }
  // The status line: the chosen total first, then the free space, the
  // Trash and the folder scanned, which give way in turn.
  const std::string chosen = chosenText(scan, model, layout.sizes);
  std::string footer = paint.strong(shortenEnd(chosen, columns));
  std::string rest;
  if (scan.totalBytes > 0) {
    rest += std::string(separator) + "free " + humanBytes(scan.freeBytes) + " of " +
            humanBytes(scan.totalBytes);
  }
  if (scan.trashBytes && !layout.trash.place.empty()) {
    rest += std::string(separator) + std::string(layout.trash.place) + " " +
            humanBytes(*scan.trashBytes);
  }
  if (notes.keptItems > 0) {
    rest += std::string(separator) + "kept " + humanBytes(notes.keptBytes) + " in " +
            std::to_string(notes.keptItems) + (notes.keptItems == 1 ? " item" : " items");
  }
  rest += std::string(separator) + printable(scan.root.path);
  if (displayWidth(chosen) + displayWidth(separator) < columns) {
    footer += shortenEnd(rest, columns - displayWidth(chosen));
  }
  if (!notes.prompt.empty()) footer = paint.strong(shortenStart(notes.prompt, columns));
  lines.push_back(std::move(footer));
  lines.resize(std::min(lines.size(), rows));
  return lines;
}

std::vector<std::string> folderLines(const ScanResult& scan, int depth, const Layout& layout,
                                     size_t columns, size_t rows) {
  Layout plain = layout;
  plain.paint = Paint(false);
  plain.width = columns;
  const std::string text = summaryText(scan, depth, plain);
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    const size_t feed = std::min(text.find('\n', at), text.size());
    lines.push_back(shortenEnd(text.substr(at, feed - at), columns));
    at = feed + 1;
  }
  const size_t room = rows > 1 ? rows - 1 : 0;
  if (lines.size() > room) lines.resize(room);
  while (lines.size() < room) lines.emplace_back();
  lines.push_back(layout.paint.strong(shortenEnd("f or Esc: back to the list", columns)));
  return lines;
}

namespace {

// Reads the answer to a question asked on the status line, shown as typed:
// Enter gives it, Esc gives nothing. `oneKey`: the first key pressed answers.
class StatusQuestion {
 public:
  using Draw = std::function<Status()>;
  StatusQuestion(platform::FullScreen& screen, Context& ctx, ScreenNotes& notes, Draw draw)
      : screen_(screen), ctx_(ctx), notes_(notes), draw_(std::move(draw)) {}

  Result<std::optional<std::string>> ask(const std::string& question, bool oneKey) {
    std::string typed;
    for (;;) {
      notes_.prompt = question + typed;
      TRY(draw_());
      TRY_ASSIGN(const Key key, screen_.readKey(ctx_, keyWait));
      if (key.name == Key::Name::none) continue;
      if (key.name == Key::Name::escape) return finish(std::nullopt);
      if (key.name == Key::Name::enter) return finish(typed);
      if (key.name != Key::Name::character) continue;
      if (key.character == 0x7f || key.character == 0x08) {
        // Back over one character, all of its bytes.
        while (!typed.empty() && (static_cast<unsigned char>(typed.back()) & 0xC0) == 0x80) {
          typed.pop_back();
        }
        if (!typed.empty()) typed.pop_back();
        continue;
      }
      if (isControl(key.character)) continue;
      appendUtf8(typed, key.character);
      if (oneKey) return finish(typed);
    }
  }

 private:
  std::optional<std::string> finish(std::optional<std::string> answer) {
    notes_.prompt.clear();
    return answer;
  }

  platform::FullScreen& screen_;
  Context& ctx_;
  ScreenNotes& notes_;
  Draw draw_;
};

}  // namespace

Result<ScreenChoice> chooseOnScreen(const ScanResult& scan, int depth, const Layout& layout,
                                    Context& ctx, const KeepPlaces& keep) {
  platform::FullScreen screen;
  if (!screen.active() || scan.items.empty()) return ScreenChoice{};
  ListModel model(scan);
  ScreenNotes notes;
  notes.keptBytes = shownKeptBytes(scan, layout.sizes);
  notes.keptItems = scan.keptItems;
  bool folders = false;
  bool dirty = true;
  platform::ScreenSize drawn{};
  const auto draw = [&]() -> Status {
    const platform::ScreenSize size = screen.size().value_or(platform::ScreenSize{80, 24});
    if (!dirty && size.columns == drawn.columns && size.rows == drawn.rows) return {};
    const auto columns = static_cast<size_t>(std::max(size.columns, 1));
    const auto rows = static_cast<size_t>(std::max(size.rows, 1));
    const std::vector<std::string> lines =
        folders ? folderLines(scan, depth, layout, columns, rows)
                : listLines(scan, model, layout, columns, rows, notes);
    std::string frame;
    for (size_t i = 0; i < lines.size(); ++i) {
      frame += "\x1b[" + std::to_string(i + 1) + ";1H" + lines[i] + "\x1b[K";
    }
    frame += "\x1b[J";
    if (!screen.draw(frame)) return fail("draw the list: the terminal took no more output");
    drawn = size;
    // A question redraws at every key, for what is typed.
    dirty = !notes.prompt.empty();
    return {};
  };
  StatusQuestion question(screen, ctx, notes, draw);
  for (;;) {
    TRY(draw());
    TRY_ASSIGN(const Key key, screen.readKey(ctx, keyWait));
    if (key.name == Key::Name::none) continue;
    dirty = true;
    notes.message.clear();
    const platform::ScreenSize size = screen.size().value_or(platform::ScreenSize{80, 24});
    const size_t page = static_cast<size_t>(std::max(size.rows - 6, 1));
    const char32_t c = key.name == Key::Name::character ? key.character : 0;
    if (folders) {
      if (key.name == Key::Name::escape || c == 'f' || c == 'q') folders = false;
      continue;
    }
    if (key.name == Key::Name::escape || c == 'q')
      return ScreenChoice{ScreenChoice::Ending::left, {}};
    if (key.name == Key::Name::enter)
      return ScreenChoice{ScreenChoice::Ending::chosen, model.chosen(), model.parts()};
    switch (key.name) {
      case Key::Name::up:
        model.moveBy(-1);
        break;
      case Key::Name::down:
        model.moveBy(1);
        break;
      case Key::Name::pageUp:
        model.moveBy(-static_cast<ptrdiff_t>(page));
        break;
      case Key::Name::pageDown:
        model.moveBy(static_cast<ptrdiff_t>(page));
        break;
      case Key::Name::home:
        model.moveToFirst();
        break;
      case Key::Name::end:
        model.moveToLast();
        break;
      case Key::Name::right:
        model.open();
        break;
      case Key::Name::left:
        model.close();
        break;
      default:
        break;
    }
    if (c == 'k') model.moveBy(-1);
    if (c == 'j') model.moveBy(1);
    if (c == ' ') model.toggleCurrent();
    if (c == 'a') model.toggleEvery(false);
    if (c == 's') model.toggleEvery(true);
    if (c == 'f') folders = true;
    if (c == 'o') {
      TRY_ASSIGN(const std::optional<std::string> typed,
                 question.ask("Choose every item idle at least (90d, 6w, 3m, 1y): ", false));
      dirty = true;
      if (!typed || trimSpace(*typed).empty()) continue;
      const Result<IdleTime> idle = parseIdleTime(trimSpace(*typed));
      if (!idle) {
        notes.message = printable(idle.error().message());
        continue;
      }
      const size_t count = model.chooseIdle(*idle, layout.now);
      notes.message = "Chose " + std::to_string(count) + (count == 1 ? " item" : " items") +
                      " idle at least " + idleTimeText(*idle) +
                      "; items without an idle time are left as they were";
    }
    if (c == 'K' && !model.rows().empty()) {
      const size_t item = model.current().item;
      const std::vector<std::string> places = placesToKeep(scan.items[item]);
      if (places.empty()) continue;
      const std::string shown = printable(fromRoot(scan.root.path, places.front()));
      TRY_ASSIGN(const std::optional<std::string> answer,
                 question.ask("Keep " + printable(scan.items[item].title) + " (" + shown +
                                  ") for good, never to be offered again? [y/N] ",
                              true));
      dirty = true;
      if (!answer || (*answer != "y" && *answer != "Y")) continue;
      if (Status kept = keep(places); !kept) {
        notes.message = "cannot keep it: " + printable(kept.error().message());
        continue;
      }
      const size_t one[] = {item};
      // Counted as the engine counts what the keep list leaves out.
      notes.keptBytes += heldBytes(scan, one, layout.sizes);
      ++notes.keptItems;
      model.hide(item);
      notes.message = "Kept " + printable(scan.items[item].title) + "; dravik --unkeep " +
                      printable(places.front()) + " offers it again";
    }
  }
}

}  // namespace dravik::client
