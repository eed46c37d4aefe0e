#include "client/list_screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/lexical_path.h"
#include "base/unicode.h"
#include "client/list_model.h"

namespace dravik::client {
namespace {

using namespace std::chrono;

constexpr int64_t kib = 1024;

std::string under(std::string_view relative) {
  return paths::join(paths::fromSlash("/home/ann"), paths::fromSlash(relative));
}

Item cacheItem(std::string id, std::string title, Safety safety, int64_t bytes, std::string path) {
  Item item;
  item.id = std::move(id);
  item.title = std::move(title);
  item.category = Category::packages;
  item.safety = safety;
  item.bytes = bytes;
  item.entries = {{std::string(paths::baseName(path)), path, bytes}};
  item.cleanable = true;
  return item;
}

// A project with two folders, a cache to review with a note of two lines,
// and one that cannot move.
ScanResult sampleScan() {
  ScanResult scan;
  scan.scanId = "s";
  scan.root = Node{"Home", under(""), Category::other, 8192 * kib, false, {}};
  Item project = cacheItem("project-1", "web", Safety::review, 3072 * kib, "");
  project.kind = ItemKind::project;
  project.category = Category::code;
  project.note = "Node.js";
  project.modified = sys_days(2024y / 1 / 1);
  project.entries = {{"node_modules", under("code/web/node_modules"), 2048 * kib},
                     {".next", under("code/web/.next"), 1024 * kib}};
  Item review =
      cacheItem("gradle", "Gradle caches", Safety::review, 2048 * kib, under(".gradle/caches"));
  review.note = "Downloaded again by the next build.\nBuilds offline fail until then.";
  Item locked =
      cacheItem("go", "Go build cache", Safety::safe, 1024 * kib, under(".cache/go-build"));
  locked.cleanable = false;
  scan.items = {project, review, locked};
  scan.scannedBytes = scan.root.bytes;
  scan.totalBytes = int64_t{100} << 30;
  scan.freeBytes = int64_t{40} << 30;
  return scan;
}

Layout layoutOf(bool colours = false) {
  // The fixtures count apparent sizes alone.
  return Layout{80, sys_days(2024y / 6 / 15), Paint(colours), false, SizeKind::apparent};
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

TEST(ClientListScreen, RowsShowSizeSafetyIdleTimeTitleAndPathAndTheCursorsDetail) {
  const ScanResult scan = sampleScan();
  ListModel model(scan);
  const std::vector<std::string> lines = listLines(scan, model, layoutOf(), 80, 12);
  ASSERT_EQ(lines.size(), 12u) << joined(lines);
  for (const std::string& line : lines) EXPECT_LE(displayWidth(line), 80u) << line;
  EXPECT_TRUE(lines[0].starts_with("Space choose")) << lines[0];
  // The idle time in a column of its own; the folder's name whole.
  EXPECT_TRUE(lines[1].starts_with("> [ ] 3.0 MiB  review  idle 5 months  web \u00b7 Node.js  "))
      << lines[1];
  EXPECT_TRUE(lines[1].ends_with("node_modules (+1 more)")) << lines[1];
  // A rule's note in one line; a locked item with its reason and path.
  EXPECT_NE(lines[2].find("Gradle caches \u00b7"), std::string::npos) << lines[2];
  EXPECT_EQ(lines[2].find("offline"), std::string::npos) << lines[2];
  EXPECT_TRUE(lines[3].starts_with("   -  1.0 MiB  locked")) << lines[3];
  EXPECT_NE(lines[3].find("Go build cache"), std::string::npos) << lines[3];
  EXPECT_NE(lines[3].find(paths::fromSlash(".cache/go-build")), std::string::npos) << lines[3];
  EXPECT_EQ(lines[11],
            "Chosen: 0 items, 0 B \u00b7 free 40.0 GiB of 100.0 GiB \u00b7 " + under(""));
  // The Trash's size beside the free space, when the scan could tell it.
  ScanResult withTrash = scan;
  withTrash.trashBytes = int64_t{5} << 29;
  Layout trashLayout = layoutOf();
  trashLayout.trash = {"the Trash", "", ""};
  ListModel trashModel(withTrash);
  EXPECT_EQ(listLines(withTrash, trashModel, trashLayout, 100, 12)[11],
            "Chosen: 0 items, 0 B \u00b7 free 40.0 GiB of 100.0 GiB \u00b7 the Trash 2.5 GiB "
            "\u00b7 " +
                under(""));

  // The cursor's row in full below the list: the whole note, the path whole.
  model.moveBy(1);
  const std::vector<std::string> moved = listLines(scan, model, layoutOf(), 80, 12);
  EXPECT_EQ(moved[9], under(".gradle/caches"));
  EXPECT_EQ(moved[10],
            "Downloaded again by the next build. \u00b7 Builds offline fail until then.");
  model.moveToLast();
  const std::vector<std::string> locked = listLines(scan, model, layoutOf(), 80, 12);
  EXPECT_EQ(locked[10], "cannot be moved: part of it could not be read, or it holds other items");
}

TEST(ClientListScreen, LockedRowsAreDimmedAndNeverChosen) {
  const ScanResult scan = sampleScan();
  ListModel model(scan);
  model.moveToLast();
  model.toggleCurrent();
  EXPECT_TRUE(model.chosen().empty());
  model.toggleEvery(false);
  EXPECT_EQ(model.chosen(), (std::vector<size_t>{0, 1}));
  model.toggleEvery(true);  // no movable item is safe: nothing changes
  EXPECT_EQ(model.chosen(), (std::vector<size_t>{0, 1}));
  model.toggleEvery(false);
  EXPECT_TRUE(model.chosen().empty());
  model.moveToFirst();
  const std::vector<std::string> lines = listLines(scan, model, layoutOf(true), 80, 12);
  EXPECT_TRUE(lines[3].starts_with("\x1b[2m   -  ")) << lines[3];
  EXPECT_TRUE(lines[3].ends_with("\x1b[0m")) << lines[3];
}

TEST(ClientListScreen, AnOpenedProjectShowsItsFoldersEachChosenOnItsOwn) {
  const ScanResult scan = sampleScan();
  ListModel model(scan);
  ASSERT_TRUE(model.open());
  EXPECT_EQ(model.cursor(), 1u);
  std::vector<std::string> lines = listLines(scan, model, layoutOf(), 80, 12);
  EXPECT_NE(lines[2].find("\u2514 node_modules"), std::string::npos) << lines[2];
  EXPECT_NE(lines[3].find("\u2514 .next"), std::string::npos) << lines[3];
  EXPECT_NE(lines[2].find("2.0 MiB"), std::string::npos) << lines[2];
  // One folder: the project is chosen in part, and only that folder counts.
  model.toggleCurrent();
  EXPECT_EQ(model.chosen(), std::vector<size_t>{0});
  EXPECT_EQ(model.parts(), (std::map<size_t, std::vector<size_t>>{{0, {0}}}));
  EXPECT_EQ(model.notMoving(), std::set<std::string>{under("code/web/.next")});
  lines = listLines(scan, model, layoutOf(), 80, 12);
  EXPECT_TRUE(lines[1].starts_with("  [~] 3.0 MiB")) << lines[1];
  EXPECT_TRUE(lines[2].starts_with("> [x] 2.0 MiB")) << lines[2];
  EXPECT_TRUE(lines[3].starts_with("  [ ] 1.0 MiB")) << lines[3];
  EXPECT_TRUE(lines[11].starts_with("Chosen: 1 item (1 in part), 2.0 MiB")) << lines[11];
  // A folder left out that another chosen item moves is no longer left out.
  {
    ScanResult sharing = sampleScan();
    sharing.items[1].entries.front().path = under("code/web/.next");
    ListModel both(sharing);
    both.open();
    both.toggleCurrent();
    both.moveBy(2);
    both.toggleCurrent();
    EXPECT_EQ(both.chosen(), (std::vector<size_t>{0, 1}));
    EXPECT_TRUE(both.notMoving().empty());
  }
  // Both folders: the project whole again.
  model.moveBy(1);
  model.toggleCurrent();
  EXPECT_TRUE(model.parts().empty());
  lines = listLines(scan, model, layoutOf(), 80, 12);
  EXPECT_TRUE(lines[1].starts_with("  [x] 3.0 MiB")) << lines[1];
  EXPECT_TRUE(lines[11].starts_with("Chosen: 1 item, 3.0 MiB")) << lines[11];
  // The project's own row takes it all out, whatever was chosen of it.
  model.toggleCurrent();  // .next left out again
  ASSERT_FALSE(model.parts().empty());
  model.moveToFirst();
  model.toggleCurrent();
  EXPECT_TRUE(model.chosen().empty());
  model.toggleCurrent();
  EXPECT_TRUE(model.isWhole(0));
  model.toggleCurrent();
  model.open();
  // Closed from a folder, the cursor is on the project again.
  model.moveBy(1);
  model.close();
  EXPECT_EQ(model.cursor(), 0u);
  EXPECT_EQ(model.rows().size(), 3u);
  // Only a project opens.
  model.moveBy(1);
  EXPECT_FALSE(model.open());
}

// What K keeps, what o chooses, and what a kept item leaves on the screen.
TEST(ClientListScreen, KeptItemsLeaveTheListAndIdleOnesAreChosenTogether) {
  ScanResult scan = sampleScan();
  Item old = scan.items[0];
  old.id = "project-2";
  old.title = "blog";
  old.modified = sys_days(2023y / 1 / 1);
  old.entries = {{"target", under("code/blog/crates/site/target"), 1024 * kib}};
  scan.items.push_back(old);

  // A project's folder, named as the project, however deep its artefacts;
  // a cache's own locations.
  EXPECT_EQ(placesToKeep(scan.items[0]), std::vector<std::string>{under("code/web")});
  EXPECT_EQ(placesToKeep(scan.items[3]), std::vector<std::string>{under("code/blog")});
  EXPECT_EQ(placesToKeep(scan.items[1]), std::vector<std::string>{under(".gradle/caches")});

  struct Row {
    std::string duration;
    std::vector<size_t> chosen;
  };
  // At 2024-06-15: web idle since January, blog since the year before; the
  // caches have no idle time and are never chosen so.
  const std::vector<Row> rows = {
      {"1w", {0, 3}},
      {"6m", {3}},
      {"2y", {}},
  };
  for (const Row& row : rows) {
    ListModel model(scan);
    const auto idle = parseIdleTime(row.duration);
    ASSERT_TRUE(idle);
    EXPECT_EQ(model.chooseIdle(*idle, layoutOf().now), row.chosen.size()) << row.duration;
    EXPECT_EQ(model.chosen(), row.chosen) << row.duration;
  }

  ListModel model(scan);
  model.toggleEvery(false);
  model.hide(0);
  EXPECT_EQ(model.chosen(), (std::vector<size_t>{1, 3}));
  EXPECT_EQ(model.rows().size(), 3u);
  EXPECT_EQ(model.current().item, 1u);
  ScreenNotes notes;
  notes.keptBytes = 3072 * kib;
  notes.keptItems = 1;
  const std::vector<std::string> lines = listLines(scan, model, layoutOf(), 120, 12, notes);
  EXPECT_EQ(lines[1].find("web"), std::string::npos) << lines[1];
  EXPECT_NE(lines[11].find("\u00b7 kept 3.0 MiB in 1 item \u00b7"), std::string::npos) << lines[11];
  // A question takes the status line.
  notes.prompt = "Keep blog? [y/N] ";
  EXPECT_EQ(listLines(scan, model, layoutOf(), 120, 12, notes)[11], "Keep blog? [y/N] ");
}

TEST(ClientListScreen, OnlyTheRowsInViewAreDrawnAndTheCursorStaysInView) {
  ScanResult scan;
  scan.root = Node{"Home", under(""), Category::other, 0, false, {}};
  for (int i = 0; i < 10000; ++i) {
    scan.items.push_back(cacheItem("c" + std::to_string(i), "cache " + std::to_string(i),
                                   Safety::safe, kib, under("c/" + std::to_string(i))));
  }
  ListModel model(scan);
  for (const size_t rows : {size_t{3}, size_t{24}}) {
    model.moveToLast();
    std::vector<std::string> lines = listLines(scan, model, layoutOf(), 40, rows);
    ASSERT_EQ(lines.size(), rows);
    const auto cursorLine = std::find_if(lines.begin(), lines.end(),
                                         [](const std::string& l) { return l.starts_with(">"); });
    ASSERT_NE(cursorLine, lines.end());
    EXPECT_NE(cursorLine->find("cache 9999"), std::string::npos) << *cursorLine;
    model.moveBy(-9998);
    lines = listLines(scan, model, layoutOf(), 40, rows);
    const bool shown = std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
      return l.starts_with(">") && l.find("cache 1 ") != std::string::npos;
    });
    EXPECT_TRUE(shown) << joined(lines);
  }
  // Nothing found: no row, the status line still.
  const ScanResult empty;
  ListModel none(empty);
  const std::vector<std::string> lines = listLines(empty, none, layoutOf(), 40, 10);
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_TRUE(lines[9].starts_with("Chosen: 0 items, 0 B")) << lines[9];
}

}  // namespace
}  // namespace dravik::client
