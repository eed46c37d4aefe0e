#include "client/report.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "base/lexical_path.h"
#include "base/unicode.h"
#include "client/terminal.h"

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
  return Layout{width, sys_days(2024y / 6 / 15), Paint(false)};
}

TEST(ClientReport, TheTableFitsTheTerminalAndSaysWhatCannotMove) {
  const ScanResult scan = sampleScan();
  for (const size_t width : {size_t{60}, size_t{80}, size_t{200}}) {
    const std::vector<std::string> lines = linesOf(itemTable(scan, layoutOf(width)));
    ASSERT_EQ(lines.size(), 5u) << width;  // header, three items, one note
    for (const std::string& line : lines) EXPECT_LE(displayWidth(line), width) << line;
    EXPECT_TRUE(lines[0].starts_with("#     size  safety  category  title")) << lines[0];
    EXPECT_TRUE(lines[1].starts_with("1  3.0 MiB  review  code      ")) << lines[1];
    EXPECT_TRUE(lines[2].starts_with("2  1.0 MiB  safe    packages  ")) << lines[2];
    EXPECT_TRUE(lines[3].starts_with("3     10 B  locked  sdks      ")) << lines[3];
    EXPECT_NE(lines[4].find("cannot be moved: part of it could not be read"), std::string::npos);
  }
  // With room, titles and paths are whole, relative to the scanned folder.
  const std::string wide = itemTable(scan, layoutOf(std::nullopt));
  EXPECT_NE(wide.find("web \u00b7 Node.js \u00b7 idle 5 months"), std::string::npos) << wide;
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
  for (const std::optional<size_t> width : {std::optional<size_t>(60), std::optional<size_t>()}) {
    const std::vector<std::string> lines = linesOf(itemTable(scan, layoutOf(width)));
    ASSERT_EQ(lines.size(), 7u);  // header, the project and its two notes, two items, one note
    if (!width) {
      EXPECT_NE(lines[1].find("infra \u00b7 Terraform \u00b7 idle 5 months"), std::string::npos)
          << lines[1];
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
}

TEST(ClientReport, CleanReportCountsWhatMovedAndNamesEachFailure) {
  const ScanResult scan = sampleScan();
  const std::vector<size_t> chosen = {0, 1};
  EXPECT_EQ(freedBytes(scan, chosen), 4096 * kib);
  const CleanupResult cleaned{1, {{under("code/web/node_modules"), "the folder or file changed"}}};
  EXPECT_EQ(cleanReport(scan, chosen, cleaned, "the Trash", layoutOf(80)),
            "Moved 1 location (1.0 MiB) to the Trash.\n"
            "Not moved: 1 location\n"
            "  " +
                paths::fromSlash("code/web/node_modules") +
                ": the folder or file changed\n"
                "They can be restored from the Trash.\n");
  EXPECT_EQ(cleanReport(scan, chosen, CleanupResult{}, "the Trash", layoutOf(80)),
            "Nothing was moved.\n");
}

TEST(ClientReport, StatusLinesFitTheirWidth) {
  const ScanProgress progress{1234, 56789, int64_t{3} << 30, under("code/a/very/long/path/below")};
  const std::string line = scanStatus(progress, 67s, 200);
  EXPECT_EQ(line,
            "Scanning \u00b7 1,234 folders \u00b7 56,789 files \u00b7 3.0 GiB \u00b7 1:07 "
            "\u00b7 " +
                progress.path);
  for (const size_t width : {size_t{20}, size_t{60}, size_t{79}}) {
    EXPECT_LE(displayWidth(scanStatus(progress, 67s, width)), width);
    EXPECT_LE(displayWidth(cleanStatus(CleanProgress{1, 3, progress.path}, under(""), width)),
              width);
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
  EXPECT_EQ(freedBytes(scan, both), gib + kib);
  EXPECT_EQ(freedBytes(scan, pipOnly), 0);
  EXPECT_EQ(linesOf(choiceText(scan, both, layout)).back(), "Chosen: 2 items, freeing 1.0 GiB");
  EXPECT_EQ(linesOf(choiceText(scan, pipOnly, layout)).back(),
            "Chosen: 1 item, freeing no space: its files keep other names");
  EXPECT_EQ(linesOf(choiceText(scan, std::vector<size_t>{2}, layout)).back(),
            "Chosen: 1 item, 2.0 KiB");
  // One of the pair left behind keeps the shared file.
  const CleanupResult oneFailed{1, {{under(".npm/_cacache"), "busy"}}};
  const std::vector<std::string> leftOne =
      linesOf(cleanReport(scan, both, oneFailed, "the Trash", layout));
  EXPECT_EQ(leftOne[0], "Moved 1 location to the Trash.");
  EXPECT_EQ(leftOne[1], "Its files keep other names, so emptying it frees no space.");
  EXPECT_EQ(linesOf(cleanReport(scan, both, CleanupResult{2, {}}, "the Trash", layout))[0],
            "Moved 2 locations to the Trash, freeing 1.0 GiB once it is emptied.");
}

// However the engine's figures add up, no total is more than was scanned.
TEST(ClientReport, NoTotalExceedsTheScan) {
  ScanResult scan = sampleScan();
  scan.scannedBytes = 100;
  const std::vector<size_t> chosen = {0, 1};
  EXPECT_EQ(freedBytes(scan, chosen), 100);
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
  EXPECT_TRUE(lines[2].starts_with("2  npm                   1.0 MiB  safe")) << lines[2];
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

}  // namespace
}  // namespace dravik::client
