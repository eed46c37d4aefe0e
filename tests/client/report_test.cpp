#include "client/report.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "base/lexical_path.h"
#include "base/unicode.h"
#include "client/clean_report.h"
#include "client/terminal.h"
#include "client/text.h"

namespace dravik::client {
namespace {

using namespace std::chrono;

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end - at));
    at = end == std::string::npos ? text.size() : end + 1;
  }
  return lines;
}

constexpr int64_t kib = 1024;

std::string under(std::string_view relative) {
  return paths::join(paths::fromSlash("/home/ann"), paths::fromSlash(relative));
}

// A scan of /home/ann with a safe cache, a project and an item that cannot move.
ScanResult sampleScan() {
  ScanResult scan;
  scan.scanId = "s";
  scan.root = Node{"Home",
                   under(""),
                   Category::other,
                   4096 * kib,
                   false,
                   {Node{"code",
                         under("code"),
                         Category::code,
                         3072 * kib,
                         false,
                         {Node{"web", under("code/web"), Category::code, 3072 * kib, true, {}}}},
                    Node{".npm", under(".npm"), Category::packages, 1024 * kib, true, {}}}};
  Item project{"project-1",    "web",
               "Node.js",      Category::code,
               Safety::review, ItemKind::project,
               3072 * kib,     {{"node_modules", under("code/web/node_modules"), 3072 * kib}},
               true,           sys_days(2024y / 1 / 1)};
  Item cache{
      "npm",        "npm cache",     "",         Category::packages,
      Safety::safe, ItemKind::cache, 1024 * kib, {{"_cacache", under(".npm/_cacache"), 1024 * kib}},
      true,         std::nullopt};
  Item locked{"sdk",
              "Android SDK \u65e5\u672c\u8a9e",
              "",
              Category::sdks,
              Safety::review,
              ItemKind::cache,
              10,
              {{"a", under("Android/a"), 5}, {"b", under("Android/b"), 5}},
              false,
              std::nullopt};
  scan.items = {project, cache, locked};
  scan.scannedBytes = scan.root.bytes;
  scan.totalBytes = int64_t{100} << 30;
  scan.freeBytes = int64_t{40} << 30;
  scan.skipped = 1;
  return scan;
}

Layout layoutOf(std::optional<size_t> width) {
  // The fixtures count apparent sizes alone.
  return Layout{width, sys_days(2024y / 6 / 15), Paint(false), false, SizeKind::apparent};
}

TEST(ClientReport, TheTableFitsTheTerminalAndSaysWhatCannotMove) {
  const ScanResult scan = sampleScan();
  // Narrower terminals take two lines a row (below).
  for (const size_t width : {size_t{80}, size_t{200}}) {
    const std::vector<std::string> lines = linesOf(itemTable(scan, layoutOf(width)));
    ASSERT_EQ(lines.size(), 5u) << width;  // header, three items, one note
    for (const std::string& line : lines) EXPECT_LE(displayWidth(line), width) << line;
    EXPECT_TRUE(lines[0].starts_with("#     size  safety  category  idle      title")) << lines[0];
    EXPECT_TRUE(lines[1].starts_with("1  3.0 MiB  review  code      ")) << lines[1];
    EXPECT_TRUE(lines[2].starts_with("2  1.0 MiB  safe    packages  ")) << lines[2];
    EXPECT_TRUE(lines[3].starts_with("3     10 B  locked  sdks      ")) << lines[3];
    EXPECT_NE(lines[4].find("cannot be moved: part of it could not be read"), std::string::npos);
  }
  // With room, titles and paths are whole, relative to the scanned folder.
  const std::string wide = itemTable(scan, layoutOf(std::nullopt));
  EXPECT_NE(wide.find("5 months  web \u00b7 Node.js"), std::string::npos) << wide;
  EXPECT_NE(wide.find(paths::fromSlash("code/web/node_modules")), std::string::npos) << wide;
  EXPECT_NE(wide.find(paths::fromSlash("Android/a") + " (+1 more)"), std::string::npos) << wide;
}

// A project's note names its stack on its first line, shown in the title;
// each further line says what moving an artefact loses, shown under the row.
TEST(ClientReport, WhatAMoveLosesIsShownUnderItsProject) {
  ScanResult scan = sampleScan();
  scan.items[0].title = "infra";
  scan.items[0].note =
      "Terraform\nThe selected workspace is lost.\n\nPlugins are downloaded again.";
  for (const std::optional<size_t> width : {std::optional<size_t>(80), std::optional<size_t>()}) {
    const std::vector<std::string> lines = linesOf(itemTable(scan, layoutOf(width)));
    ASSERT_EQ(lines.size(), 7u);  // header, the project and its two notes, two items, one note
    if (!width) {
      EXPECT_NE(lines[1].find("5 months  infra \u00b7 Terraform"), std::string::npos) << lines[1];
    }
    EXPECT_EQ(lines[1].find("workspace"), std::string::npos) << lines[1];
    // Below the title, as far in as the row's size ends.
    EXPECT_EQ(lines[2], std::string(12, ' ') + "The selected workspace is lost.");
    EXPECT_EQ(lines[3], std::string(12, ' ') + "Plugins are downloaded again.");
    EXPECT_TRUE(lines[4].starts_with("2  1.0 MiB  safe    packages  ")) << lines[4];
    if (width) {
      for (const std::string& line : lines) EXPECT_LE(displayWidth(line), *width) << line;
    }
  }
  // A cache item's note is not the client's to show.
  scan = sampleScan();
  scan.items[1].note = "npm\ndownloaded again";
  EXPECT_EQ(linesOf(itemTable(scan, layoutOf(80))).size(), 5u);
}

TEST(ClientReport, SummaryAndTheLargestFolders) {
  const ScanResult scan = sampleScan();
  const std::vector<std::string> lines = linesOf(summaryText(scan, 2, layoutOf(80)));
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0], "Scanned 4.0 MiB in " + under("") + " \u00b7 1 entry skipped");
  EXPECT_EQ(lines[1], "Free space: 40.0 GiB of 100.0 GiB");
  EXPECT_EQ(lines[2], "Safe to move: 1.0 MiB in 1 item (1 more item to review)");
  EXPECT_EQ(lines[3], "Largest folders:");
  // Three quarters of the bar, then one quarter; the second level indented.
  const std::string full = "\u2588";
  std::string threeQuarters, quarter;
  for (int i = 0; i < 15; ++i) threeQuarters += full;
  for (int i = 0; i < 5; ++i) quarter += full;
  EXPECT_EQ(lines[4], "  code   " + threeQuarters + std::string(5, ' ') + "     3.0 MiB   75%");
  EXPECT_TRUE(lines[5].starts_with("    web  " + threeQuarters)) << lines[5];
  EXPECT_EQ(lines[6], "  .npm   " + quarter + std::string(15, ' ') + "     1.0 MiB   25%");
  // One level unless asked for more.
  EXPECT_EQ(linesOf(summaryText(scan, 1, layoutOf(80))).size(), 6u);
  // A narrow terminal shortens the bars rather than wrap a row.
  const std::vector<std::string> narrow = linesOf(summaryText(scan, 2, layoutOf(36)));
  for (size_t i = 4; i < narrow.size(); ++i) EXPECT_LE(displayWidth(narrow[i]), 36u) << narrow[i];
  EXPECT_TRUE(narrow[4].ends_with("     3.0 MiB   75%")) << narrow[4];
  // Links are skipped by design: only what could not be read is said.
  ScanResult linked = sampleScan();
  linked.skipped = 7;
  linked.links = 6;
  EXPECT_EQ(linesOf(summaryText(linked, 2, layoutOf(80)))[0],
            "Scanned 4.0 MiB in " + under("") + " \u00b7 1 entry skipped");
  linked.links = 7;
  EXPECT_EQ(linesOf(summaryText(linked, 2, layoutOf(80)))[0], "Scanned 4.0 MiB in " + under(""));
}

const TrashWords trashWords{"the Trash", "how to empty", "what restores"};

// The lines the summary adds under the safe total: what the keep list left
// out, and a Trash so large that emptying it is the first thing to do.
TEST(ClientReport, TheSummarySaysWhatIsKeptAndWhenTheTrashIsLarge) {
  constexpr int64_t gib = int64_t{1} << 30;
  struct Row {
    int64_t keptItems;
    std::optional<int64_t> trashBytes;
    std::vector<std::string> added;
  };
  const std::vector<Row> rows = {
      {0, std::nullopt, {}},
      {0, gib, {}},  // not over the mark
      {2, int64_t{0}, {"Kept, not offered: 3.0 MiB in 2 items (dravik --kept lists the places)"}},
      {0,
       gib + 1,
       {"The Trash holds 1.0 GiB already: emptying it (how to empty) is the quickest way to free "
        "space, and only you can do it."}},
      {1,
       5 * gib,
       {"Kept, not offered: 3.0 MiB in 1 item (dravik --kept lists the places)",
        "The Trash holds 5.0 GiB already: emptying it (how to empty) is the quickest way to free "
        "space, and only you can do it."}},
  };
  for (const Row& row : rows) {
    ScanResult scan = sampleScan();
    scan.keptItems = row.keptItems;
    scan.keptBytes = row.keptItems > 0 ? 3 << 20 : 0;
    scan.trashBytes = row.trashBytes;
    Layout layout = layoutOf(std::nullopt);
    layout.trash = trashWords;
    const std::vector<std::string> lines = linesOf(summaryText(scan, 1, layout));
    ASSERT_GE(lines.size(), 3 + row.added.size());
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 3, lines.begin() + 3 + row.added.size()),
              row.added);
    EXPECT_EQ(lines[3 + row.added.size()], "Largest folders:");
  }
}

TEST(ClientReport, CleanReportCountsWhatMovedAndNamesEachFailure) {
  const ScanResult scan = sampleScan();
  const std::vector<size_t> chosen = {0, 1};
  EXPECT_EQ(freedBytes(scan, chosen, SizeKind::apparent), 4096 * kib);
  const CleanupResult cleaned{1, {{under("code/web/node_modules"), "the folder or file changed"}}};
  EXPECT_EQ(cleanReport(scan, chosen, cleaned, trashWords, std::nullopt, layoutOf(std::nullopt)),
            "Moved 1 item (1.0 MiB) to the Trash.\n"
            "Not moved: 1 item\n"
            "  1  web\n"
            "       " +
                paths::fromSlash("code/web/node_modules") +
                ": the folder or file changed\n"
                "The space returns once the Trash is emptied (how to empty); until then, what "
                "restores puts items back.\n");
  EXPECT_EQ(cleanReport(scan, chosen, CleanupResult{}, trashWords, std::nullopt, layoutOf(80)),
            "Nothing was moved.\n");
}

TEST(ClientReport, StatusLinesFitTheirWidth) {
  const ScanProgress progress{1234, 56789, int64_t{3} << 30, under("code/a/very/long/path/below")};
  const std::string counts =
      "Scanning \u00b7 1,234 folders \u00b7 56,789 files \u00b7 3.0 GiB \u00b7 1:07";
  struct Row {
    size_t width;
    std::string line;
  };
  // The folder read is shown from the scanned one; a narrow line drops it
  // first, then the counts, and keeps the size and the clock.
  const std::vector<Row> rows = {
      {200, counts + " \u00b7 " + paths::fromSlash("code/a/very/long/path/below")},
      {70, counts + " \u00b7 \u2026" + paths::fromSlash("/below")},
      {60, counts},
      {56, counts},
      {55, "Scanning \u00b7 56,789 files \u00b7 3.0 GiB \u00b7 1:07"},
      {30, "Scanning \u00b7 3.0 GiB \u00b7 1:07"},
      {20, "3.0 GiB \u00b7 1:07"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(scanStatus(progress, under(""), 67s, row.width), row.line) << row.width;
  }
  // Outside the scanned folder a path is shown whole.
  EXPECT_EQ(scanStatus(progress, under("elsewhere"), 67s, 200),
            counts + " \u00b7 " + progress.path);
  for (const size_t width : {size_t{10}, size_t{20}, size_t{60}, size_t{79}}) {
    EXPECT_LE(displayWidth(scanStatus(progress, under(""), 67s, width)), width);
    EXPECT_LE(displayWidth(cleanStatus(CleanProgress{1, 3, progress.path}, under(""), width)),
              width);
  }
  // What was found so far follows the size, and gives way after the counts.
  ScanProgress finding = progress;
  finding.items = 2;
  finding.itemBytes = int64_t{5} << 20;
  const std::string found = "3.0 GiB \u00b7 found 2 items, 5.0 MiB \u00b7 1:07";
  const std::vector<Row> foundRows = {
      {200, "Scanning \u00b7 1,234 folders \u00b7 56,789 files \u00b7 " + found + " \u00b7 " +
                paths::fromSlash("code/a/very/long/path/below")},
      {70, "Scanning \u00b7 56,789 files \u00b7 " + found},
      {60, "Scanning \u00b7 " + found},
      {40, found},
      {30, "3.0 GiB \u00b7 1:07"},
  };
  for (const Row& row : foundRows) {
    EXPECT_EQ(scanStatus(finding, under(""), 67s, row.width), row.line) << row.width;
  }
  EXPECT_EQ(cleanStatus(CleanProgress{1, 3, under("code/web")}, under(""), 80),
            "Moving 2 of 3 \u00b7 " + paths::fromSlash("code/web"));
}

constexpr int64_t gib = int64_t{1} << 30;

// Two caches holding the two names of one 1 GiB file, and a project of its own.
ScanResult sharingScan() {
  ScanResult scan;
  scan.scanId = "s";
  scan.root = Node{"Home", under(""), Category::other, gib + 3 * kib, false, {}};
  Item pip{"pip",        "pip cache",     "",  Category::packages,
           Safety::safe, ItemKind::cache, gib, {{"pip", under(".cache/pip"), gib, gib}},
           true,         std::nullopt};
  pip.sharedBytes = gib;
  Item npm{"npm",        "npm cache",
           "",           Category::packages,
           Safety::safe, ItemKind::cache,
           gib + kib,    {{"_cacache", under(".npm/_cacache"), gib + kib, gib}},
           true,         std::nullopt};
  npm.sharedBytes = gib;
  Item project{"project-1",    "web",
               "Node.js",      Category::code,
               Safety::review, ItemKind::project,
               2 * kib,        {{"node_modules", under("code/web/node_modules"), 2 * kib}},
               true,           std::nullopt};
  scan.items = {npm, pip, project};
  scan.sharedBetween = {{{under(".npm/_cacache"), under(".cache/pip")}, gib}};
  scan.scannedBytes = scan.root.bytes;
  return scan;
}

// Every figure is what a move gives back: a file with several names counts
// once, and frees nothing while a name stays.
TEST(ClientReport, FiguresAreWhatMovingFrees) {
  const ScanResult scan = sharingScan();
  const Layout layout = layoutOf(100);
  const std::vector<std::string> table = linesOf(itemTable(scan, layout));
  ASSERT_EQ(table.size(), 6u);
  EXPECT_EQ(table[2], std::string(12, ' ') +
                          "moving it alone frees 1.0 KiB: 1.0 GiB of it also has names elsewhere");
  EXPECT_EQ(table[4], std::string(12, ' ') +
                          "moving it alone frees nothing: all of it also has names elsewhere");
  EXPECT_EQ(linesOf(summaryText(scan, 1, layout))[1],
            "Safe to move: 1.0 GiB in 2 items (1 more item to review)");

  const std::vector<size_t> both = {0, 1};
  const std::vector<size_t> pipOnly = {1};
  EXPECT_EQ(freedBytes(scan, both, SizeKind::apparent), gib + kib);
  EXPECT_EQ(freedBytes(scan, pipOnly, SizeKind::apparent), 0);
  EXPECT_EQ(linesOf(choiceText(scan, both, layout)).back(), "Chosen: 2 items, freeing 1.0 GiB");
  EXPECT_EQ(linesOf(choiceText(scan, pipOnly, layout)).back(),
            "Chosen: 1 item, freeing no space: its files keep other names");
  EXPECT_EQ(linesOf(choiceText(scan, std::vector<size_t>{2}, layout)).back(),
            "Chosen: 1 item, 2.0 KiB");
  // One of the pair left behind keeps the shared file.
  const CleanupResult oneFailed{1, {{under(".npm/_cacache"), "busy"}}};
  const std::vector<std::string> leftOne =
      linesOf(cleanReport(scan, both, oneFailed, trashWords, std::nullopt, layoutOf(std::nullopt)));
  EXPECT_EQ(leftOne.front(), "Moved 1 item to the Trash.");
  EXPECT_EQ(leftOne.back(),
            "Its files keep other names, so emptying the Trash gives back no space; what "
            "restores puts items back.");
  const std::vector<std::string> bothMoved = linesOf(cleanReport(
      scan, both, CleanupResult{2, {}}, trashWords, std::nullopt, layoutOf(std::nullopt)));
  EXPECT_EQ(bothMoved.front(), "Moved 2 items to the Trash.");
  EXPECT_EQ(bothMoved.back(),
            "Emptying the Trash (how to empty) gives back 1.0 GiB, since some of the files keep "
            "other names; until then, what restores puts items back.");
}

// However the engine's figures add up, no total is more than was scanned.
TEST(ClientReport, NoTotalExceedsTheScan) {
  ScanResult scan = sampleScan();
  scan.scannedBytes = 100;
  const std::vector<size_t> chosen = {0, 1};
  EXPECT_EQ(freedBytes(scan, chosen, SizeKind::apparent), 100);
  EXPECT_TRUE(linesOf(summaryText(scan, 1, layoutOf(80)))[2].starts_with("Safe to move: 100 B"));
}

// --list shows the ids that --select takes back, whole whatever the width.
TEST(ClientReport, TheListShowsIdsWhole) {
  ScanResult scan = sampleScan();
  scan.items[0].id = "project-0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
  Layout layout = layoutOf(60);
  layout.ids = true;
  const std::vector<std::string> lines = linesOf(itemTable(scan, layout));
  EXPECT_TRUE(lines[0].starts_with("#  id                       size  safety")) << lines[0];
  EXPECT_TRUE(lines[1].starts_with("1  project-0123456789ab  3.0 MiB  review")) << lines[1];
  // Two lines a row at this width: the second item's row is the fourth line.
  EXPECT_TRUE(lines[3].starts_with("2  npm                   1.0 MiB  safe")) << lines[3];
  for (const std::string& line : lines) EXPECT_LE(displayWidth(line), 60u) << line;
  EXPECT_EQ(linesOf(itemTable(scan, layoutOf(60)))[0].find(" id "), std::string::npos);
}

TEST(ClientReport, PathsAreShownFromTheScannedFolder) {
  struct Row {
    std::string root, path, windows, posix;
  };
  const Row rows[] = {
      {"/home/ann", "/home/ann/.cache/pip", R"(.cache\pip)", ".cache/pip"},
      // A name that begins with two dots lies inside like any other.
      {"/home/ann", "/home/ann/..cache", "..cache", "..cache"},
      {"/home/ann", "/home/ann/..", "/home/ann/..", "/home/ann/.."},
      {"/home/ann", "/home/ann", "/home/ann", "/home/ann"},
      {"/home/ann", "/home/anna/x", "/home/anna/x", "/home/anna/x"},
      {"/home/ann", "/home/Ann/x", "x", "/home/Ann/x"},
      {R"(C:\Users\Ann)", R"(C:\Users\Ann\..cache\x)", R"(..cache\x)", R"(C:\Users\Ann\..cache\x)"},
      {R"(C:\Users\Ann)", R"(D:\Users\Ann\x)", R"(D:\Users\Ann\x)", R"(D:\Users\Ann\x)"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(fromRoot(row.root, row.path, paths::PathStyle::windows), row.windows)
        << row.root << " / " << row.path;
    EXPECT_EQ(fromRoot(row.root, row.path, paths::PathStyle::posix), row.posix)
        << row.root << " / " << row.path;
  }
}

// Six items of a home folder, as a person's might hold.
ScanResult demoScan() {
  ScanResult scan;
  scan.scanId = "s";
  scan.root = Node{"Home", under(""), Category::other, 4096 * kib * kib, false, {}};
  const auto item = [](std::string title, std::string note, Safety safety, ItemKind kind,
                       int64_t bytes, std::vector<std::string> paths,
                       std::optional<sys_days> modified, bool cleanable = true) {
    Item made;
    made.id = title;
    made.title = std::move(title);
    made.note = std::move(note);
    made.category = kind == ItemKind::project ? Category::code : Category::packages;
    made.safety = safety;
    made.kind = kind;
    made.bytes = bytes;
    for (const std::string& path : paths) {
      made.entries.push_back({std::string(paths::baseName(under(path))), under(path),
                              bytes / static_cast<int64_t>(paths.size())});
    }
    made.cleanable = cleanable;
    if (modified) made.modified = *modified;
    return made;
  };
  scan.items = {
      item("api-server", "Rust", Safety::review, ItemKind::project, 1100 * kib * kib,
           {"code/clients/acme-corp/api-server/target"}, sys_days(2024y / 6 / 9)),
      item("npm cache", "", Safety::safe, ItemKind::cache, 323 * kib * kib, {".npm/_cacache"},
           std::nullopt),
      item("web-shop", "Node.js", Safety::review, ItemKind::project, 184 * kib * kib,
           {"code/web-shop/.next", "code/web-shop/node_modules"}, sys_days(2024y / 1 / 10)),
      item("pip cache", "", Safety::safe, ItemKind::cache, 91 * kib * kib, {".cache/pip"},
           std::nullopt),
      item("caf\u00e9-notes", "Python", Safety::review, ItemKind::project, 58 * kib * kib,
           {"code/caf\u00e9-notes/.venv"}, sys_days(2023y / 5 / 1)),
      item("Go build cache", "", Safety::safe, ItemKind::cache, 20 * kib * kib, {".cache/go-build"},
           std::nullopt, false),
  };
  scan.scannedBytes = scan.root.bytes;
  return scan;
}

// At any width each row keeps what it is judged by: its idle time and the
// name of its folder whole, and a title that still names it.
TEST(ClientReport, EveryRowReadsAtEightyAndFortyColumns) {
  struct Row {
    size_t width;
    size_t linesPerRow;
  };
  const ScanResult scan = demoScan();
  for (const Row& row : {Row{80, 1}, Row{40, 2}, Row{200, 1}}) {
    SCOPED_TRACE(row.width);
    const std::string table = itemTable(scan, layoutOf(row.width));
    SCOPED_TRACE(table);
    const std::vector<std::string> lines = linesOf(table);
    for (const std::string& line : lines) EXPECT_LE(displayWidth(line), row.width) << line;
    // The header, the rows, and the note of the item that cannot move.
    ASSERT_EQ(lines.size(), 1 + 6 * row.linesPerRow + 1);
    size_t at = 1;
    for (size_t i = 0; i < scan.items.size(); ++i) {
      const Item& item = scan.items[i];
      std::string shown = lines[at];
      for (size_t extra = 1; extra < row.linesPerRow; ++extra) shown += "\n" + lines[at + extra];
      EXPECT_TRUE(lines[at].starts_with(std::to_string(i + 1) + "  ")) << lines[at];
      // At least as much of the title as a person needs to know it.
      EXPECT_NE(shown.find(item.title.substr(0, 8)), std::string::npos) << shown;
      EXPECT_NE(shown.find(item.entries.front().name), std::string::npos) << shown;
      if (item.modified) {
        EXPECT_NE(shown.find(idleSpan(*item.modified, layoutOf(80).now)), std::string::npos)
            << shown;
      }
      at += row.linesPerRow;
      if (!item.cleanable) ++at;
    }
  }
}

}  // namespace
}  // namespace dravik::client
