// The built client without a terminal, as a script runs it: it lists, never
// asks, and never moves anything unless told to with both flags.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/engine_env.h"
#include "support/figures.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "wire/json_document.h"

namespace dravik::test {
namespace {

namespace fs = std::filesystem;

size_t occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

class ClientPipeTest : public ::testing::Test {
 protected:
  ClientPipeTest() {
    writeFile(home_ / "code" / "app" / "package.json", "{}");
    writeFile(home_ / "code" / "app" / "node_modules" / "left-pad" / "index.js",
              std::string(20000, 'x'));
    writeFile(home_ / "notes \u65e5\u672c.txt", "notes");
  }
  RunResult client(const std::vector<std::string>& args, const std::string& input = "",
                   const std::string& workingDirectory = "") {
    ChildProcess::Options options = engineOptions(home_);
    options.args = args;
    options.workingDirectory = workingDirectory;
    options.env["NO_COLOR"] = std::nullopt;
    return runProcess(clientExecutable(), options, input);
  }
  TempDir home_;
};

TEST_F(ClientPipeTest, ListsWithoutAskingAndMovesNothing) {
  // Even an answer waiting on its input is never read.
  const RunResult run = client({home_.str()}, "all\ny\n");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_NE(run.out.find("size  safety  category"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("app \u00b7 Node.js"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Largest folders:"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("Move which"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("\x1b["), std::string::npos) << "colours in a pipe";
  EXPECT_TRUE(fs::exists(home_ / "code" / "app" / "node_modules"));
}

TEST_F(ClientPipeTest, JsonIsTheEnginesAnswerUnchanged) {
  const RunResult run = client({"--json", home_.str()});
  EXPECT_EQ(run.status, 0) << run.err;
  ASSERT_TRUE(run.out.starts_with(R"({"ok":true,"result":{"scanId":")")) << run.out;
  ASSERT_EQ(run.out.find('\n'), run.out.size() - 1);
  EXPECT_TRUE(JsonDocument::parse(run.out));
  EXPECT_EQ(run.out.find("progress"), std::string::npos);
}

TEST_F(ClientPipeTest, FailuresAndUsageHaveTheirStatuses) {
  const std::string missing = (home_ / "missing").string();
  struct Row {
    std::vector<std::string> args;
    int status;
    std::string errStart;
    size_t errLines = 1;  // a usage error also points at --help
  };
  const std::vector<Row> rows = {
      {{missing}, 1, "dravik: cannot scan " + missing + ": "},
      {{"--yes", home_.str()},
       2,
       "dravik: --yes moves only what --select names\nRun dravik --help for the options.\n",
       2},
      {{"--bogus"}, 2, "dravik: ", 2},
      {{"--select", "1", home_.str()},
       2,
       "dravik: nothing moved: without a terminal to confirm on, --select needs --yes\n"},
      {{"--select", "7", "--yes", home_.str()},
       2,
       "dravik: there is no item 7; the list has only item 1\n"},
  };
  for (const Row& row : rows) {
    const RunResult run = client(row.args);
    EXPECT_EQ(run.status, row.status) << row.args[0] << "\n" << run.err;
    EXPECT_TRUE(run.err.starts_with(row.errStart)) << run.err;
    EXPECT_EQ(static_cast<size_t>(std::count(run.err.begin(), run.err.end(), '\n')), row.errLines)
        << run.err;
  }
  EXPECT_EQ(client({"--select", "1", home_.str()}).out.find("Moved"), std::string::npos);
  EXPECT_TRUE(fs::exists(home_ / "code" / "app" / "node_modules"));

  const RunResult help = client({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Usage: dravik [OPTIONS] [FOLDER]"), std::string::npos) << help.out;
  const RunResult version = client({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_TRUE(version.out.starts_with("dravik ")) << version.out;
}

TEST_F(ClientPipeTest, ASelectionWithNothingToMoveIsNoError) {
  TempDir empty;
  struct Row {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const std::vector<Row> rows = {
      // The project is for review, and nothing here is safe.
      {{"--select", "safe", "--yes", home_.str()}, 0, "dravik: nothing to move\n"},
      {{"--select", "all", "--yes", empty.str()}, 0, "dravik: nothing to move\n"},
      {{"--select", "1", "--yes", empty.str()},
       2,
       "dravik: there is no item 1; the list is empty\n"},
  };
  for (const Row& row : rows) {
    const RunResult run = client(row.args);
    EXPECT_EQ(run.status, row.status) << row.args[1];
    EXPECT_EQ(run.err, row.err) << row.args[1];
    EXPECT_EQ(run.out.find("Moved"), std::string::npos) << run.out;
  }
  EXPECT_TRUE(fs::exists(home_ / "code" / "app" / "node_modules"));
}

TEST_F(ClientPipeTest, JsonOfAFailedScanIsTheEnginesAnswerToo) {
  const std::string missing = (home_ / "missing").string();
  const RunResult run = client({"--json", missing});
  EXPECT_EQ(run.status, 1);
  ASSERT_TRUE(run.out.starts_with(R"({"ok":false,"error":"open scan folder: )")) << run.out;
  ASSERT_EQ(run.out.find('\n'), run.out.size() - 1) << run.out;
  EXPECT_TRUE(JsonDocument::parse(run.out));
  EXPECT_TRUE(run.err.starts_with("dravik: cannot scan " + missing + ": open scan folder: "))
      << run.err;
}

// A folder's name is text the client did not write: it reaches the terminal
// only through the table's filter.
TEST_F(ClientPipeTest, AFoldersNameCannotSteerTheTerminal) {
  const std::string name = "\x1b]0;owned\x07\x1b[2Jgone";
  const std::string missing = (home_ / name).string();
  const RunResult run = client({missing});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("gone"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find('\x07'), std::string::npos) << run.err;
}

TEST_F(ClientPipeTest, AKeptProjectIsNotOfferedUntilItIsUnkept) {
  const std::string app = (home_ / "code" / "app").string();
  const std::string modules = (home_ / "code" / "app" / "node_modules").string();
  // A relative path is taken from the folder the client runs in.
  const RunResult kept = client({"--keep", "app", "--kept"}, "", (home_ / "code").string());
  ASSERT_EQ(kept.status, 0) << kept.err;
  EXPECT_EQ(kept.out,
            "Kept " + app + ": it is no longer offered.\nKept, never offered:\n  " + app + "\n");
  EXPECT_EQ(client({"--keep", app}).out, app + " was kept already.\n");

  // In the files' lengths, which this test sets; the disk bytes depend on the file system.
  const RunResult hidden = client({"--list", "--apparent-size", home_.str()});
  ASSERT_EQ(hidden.status, 0) << hidden.err;
  EXPECT_EQ(hidden.out.find("app \u00b7 Node.js"), std::string::npos) << hidden.out;
  EXPECT_NE(hidden.out.find("Kept, not offered: 19.5 KiB"

                            " in 1 item (dravik --kept lists the places)\n"),
            std::string::npos)
      << hidden.out;
  // What is kept cannot be chosen either.
  EXPECT_EQ(client({"--select", modules, "--yes", home_.str()}).status, 2);
  EXPECT_TRUE(fs::exists(modules));

  const RunResult unkept = client({"--unkeep", app, "--unkeep", app, "--kept"});
  ASSERT_EQ(unkept.status, 0) << unkept.err;
  EXPECT_EQ(unkept.out, app + " is offered again.\n" + app +
                            " was not kept.\nNothing is kept: every place may be offered.\n");
  const RunResult offered = client({"--list", home_.str()});
  EXPECT_NE(offered.out.find("app \u00b7 Node.js"), std::string::npos) << offered.out;
  EXPECT_EQ(offered.out.find("Kept, not offered"), std::string::npos) << offered.out;

  // The keep list alone: nothing is scanned with it.
  const RunResult mixed = client({"--keep", app, "--list"});
  EXPECT_EQ(mixed.status, 2);
  EXPECT_TRUE(mixed.err.starts_with(
      "dravik: --keep, --unkeep and --kept change or list the keep list alone\n"))
      << mixed.err;
}

TEST_F(ClientPipeTest, AnExcludedFolderIsNeverLookedInto) {
  struct Row {
    std::vector<std::string> args;
    std::string workingDirectory;
    bool offered;
  };
  const std::vector<Row> rows = {
      {{"--list", home_.str()}, "", true},
      {{"--exclude", (home_ / "code").string(), "--list", home_.str()}, "", false},
      // Relative to the folder the client runs in, not to the folder scanned.
      {{"--exclude", "app", "--list", home_.str()}, (home_ / "code").string(), false},
      {{"--exclude", "code", "--list", home_.str()}, (home_ / "code").string(), true},
  };
  for (const Row& row : rows) {
    const RunResult run = client(row.args, "", row.workingDirectory);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.find("app \u00b7 Node.js") != std::string::npos, row.offered)
        << row.args[1] << "\n"
        << run.out;
  }
}

// Sizes are what the files take on the disk unless apparent ones are asked
// for: a sparse file of 64 MiB takes almost nothing.
TEST_F(ClientPipeTest, SizesAreTheSpaceOnTheDiskUnlessApparentOnesAreAsked) {
  TempDir home;
  writeFile(home / "code" / "web" / "package.json", "{}");
  const fs::path sparse = home / "code" / "web" / "node_modules" / "big.bin";
  fs::create_directories(sparse.parent_path());
  { std::ofstream(sparse, std::ios::binary); }
  fs::resize_file(sparse, uint64_t{64} << 20);
  ChildProcess::Options options = engineOptions(home);
  options.env["NO_COLOR"] = std::nullopt;
  options.args = {"--apparent-size", "--list", home.str()};
  const RunResult apparent = runProcess(clientExecutable(), options, "");
  ASSERT_EQ(apparent.status, 0) << apparent.err;
  EXPECT_NE(apparent.out.find("64.0 MiB  review"), std::string::npos) << apparent.out;
  options.args = {"--list", home.str()};
  const RunResult disk = runProcess(clientExecutable(), options, "");
  ASSERT_EQ(disk.status, 0) << disk.err;
  EXPECT_NE(disk.out.find("web \u00b7 Node.js"), std::string::npos) << disk.out;
  EXPECT_EQ(disk.out.find("64.0 MiB"), std::string::npos) << disk.out;
  EXPECT_NE(disk.out.find("Scanned "), std::string::npos) << disk.out;
}

// A client started with its standard input closed still gives the engine one.
TEST_F(ClientPipeTest, WithoutStandardInputItStillLists) {
  ChildProcess::Options options = engineOptions(home_);
  options.args = {"--list", home_.str()};
  options.inputClosed = true;
  const RunResult run = runProcess(clientExecutable(), options, "");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_NE(run.out.find("app \u00b7 Node.js"), std::string::npos) << run.out;
}

// A project's idle time is its newest file outside its artefacts; every file
// of each gets the time here, so that nothing else decides it.
void makeIdle(const fs::path& folder, std::chrono::hours idle) {
  const fs::file_time_type when = fs::file_time_type::clock::now() - idle;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) fs::last_write_time(entry.path(), when);
  }
}

TEST_F(ClientPipeTest, OlderListsOnlyTheProjectsIdleThatLong) {
  TempDir home;
  const auto project = [&](const std::string& name, int days) {
    writeFile(home / "code" / name / "package.json", "{}");
    writeFile(home / "code" / name / "node_modules" / "x" / "index.js", std::string(20000, 'x'));
    makeIdle(home / "code" / name, std::chrono::hours(24 * days));
  };
  project("stale", 200);
  project("quarter", 95);
  project("fresh", 10);
  project("almost", 85);
#ifdef _WIN32
  writeFile(home / "AppData" / "Local" / "npm-cache" / "_cacache" / "index", "cache");
#else
  writeFile(home / ".npm" / "_cacache" / "index", "cache");
#endif
  const auto run = [&](const std::vector<std::string>& args) {
    ChildProcess::Options options = engineOptions(home);
    options.args = args;
    return runProcess(clientExecutable(), options, "");
  };
  const RunResult everything = run({"--list", home.str()});
  ASSERT_EQ(everything.status, 0) << everything.err;
  for (const std::string name : {"stale", "quarter", "fresh", "almost", "npm cache"}) {
    EXPECT_NE(everything.out.find(name), std::string::npos) << name << "\n" << everything.out;
  }

  const RunResult old = run({"--older", "90d", "--list", home.str()});
  ASSERT_EQ(old.status, 0) << old.err;
  EXPECT_EQ(old.err, "");
  // Each shown project's row holds its idle time in a column of its own.
  const auto rowOf = [&](const std::string& title) {
    const size_t at = old.out.find(title);
    if (at == std::string::npos) return std::string();
    const size_t start = old.out.rfind('\n', at) + 1;
    return old.out.substr(start, old.out.find('\n', at) - start);
  };
  EXPECT_NE(rowOf("stale \u00b7 Node.js").find(" 6 months "), std::string::npos) << old.out;
  EXPECT_NE(rowOf("quarter \u00b7 Node.js").find(" 3 months "), std::string::npos) << old.out;
  for (const std::string name : {"fresh", "almost", "npm cache"}) {
    EXPECT_EQ(old.out.find(name), std::string::npos) << name << "\n" << old.out;
  }
  EXPECT_NE(old.out.find("\nNot shown: 2 items idle less than 90 days and 1 item with no idle "
                         "time.\n"),
            std::string::npos)
      << old.out;

  // A selection takes only what is shown: nothing here is idle for a year.
  const RunResult none = run({"--older", "1y", "--select", "all", "--yes", home.str()});
  EXPECT_EQ(none.status, 0) << none.err;
  EXPECT_EQ(none.err, "dravik: nothing to move\n");
  EXPECT_NE(none.out.find("Nothing idle for 1 year or more in "), std::string::npos) << none.out;
  EXPECT_TRUE(fs::exists(home / "code" / "stale" / "node_modules"));

  // An item named that the filter leaves out is refused, and says why.
  const std::string fresh = (fs::path("code") / "fresh" / "node_modules").string();
  struct Row {
    std::string name, err;
  };
  const std::vector<Row> rows = {
      {fresh,
       "dravik: \"" + fresh + "\" is not idle for 90 days or more, so --older leaves it out\n"},
      {"npm-cache", "dravik: \"npm-cache\" has no idle time, so --older leaves it out\n"},
      {"nothing-here", "dravik: no item has the id or the path \"nothing-here\"\n"},
  };
  for (const Row& row : rows) {
    const RunResult refused = run({"--older", "90d", "-s", row.name, "--yes", home.str()});
    EXPECT_EQ(refused.status, 2) << row.name;
    EXPECT_EQ(refused.err, row.err);
  }
  EXPECT_TRUE(fs::exists(home / "code" / "fresh" / "node_modules"));
}

// Two caches holding the two names of one 1 GiB file free 1 GiB together and
// nothing apart, and no figure is more than the scan counted.
TEST_F(ClientPipeTest, FilesWithSeveralNamesCountOnce) {
  TempDir shared;
#ifdef _WIN32
  const fs::path pip = shared / "AppData" / "Local" / "pip" / "Cache";
  const fs::path npm = shared / "AppData" / "Local" / "npm-cache" / "_cacache";
#else
  const fs::path pip = shared / ".cache" / "pip";
  const fs::path npm = shared / ".npm" / "_cacache";
#endif
  const fs::path first = pip / "wheels" / "big.whl";
  fs::create_directories(first.parent_path());
  { std::ofstream(first, std::ios::binary); }
  fs::resize_file(first, uint64_t{1} << 30);
  const fs::path second = npm / "content" / "big.whl";
  fs::create_directories(second.parent_path());
  fs::create_hard_link(first, second);

  ChildProcess::Options options = engineOptions(shared);
  options.args = {"--apparent-size", "--list", shared.str()};
  const RunResult run = runProcess(clientExecutable(), options, "");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("Scanned 1.0 GiB in "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Safe to move: 1.0 GiB in 2 items\n"), std::string::npos) << run.out;
  EXPECT_EQ(occurrences(run.out,
                        "moving it alone frees nothing: all of it also has names "
                        "elsewhere"),
            2u)
      << run.out;
  EXPECT_EQ(figuresAbove(run.out, static_cast<double>(uint64_t{1} << 30)),
            std::vector<std::string>{})
      << run.out;
}

}  // namespace
}  // namespace dravik::test
