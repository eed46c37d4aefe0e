// The keep list through the built executable: what a person kept stays out of
// every later scan, across restarts of the engine, until they take it back.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/engine_env.h"
#include "support/process.h"
#include "support/scan_reply.h"
#include "support/temp_dir.h"

namespace dravik::test {
namespace {

namespace fs = std::filesystem;

std::string jsonString(const std::string& text) {
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

class KeepE2ETest : public ::testing::Test {
 protected:
  // One engine process for `lines`, its answers one a line.
  std::vector<std::string> serve(const std::vector<std::string>& lines) {
    std::string input;
    for (const std::string& line : lines) input += line + "\n";
    const RunResult run = runProcess(engineExecutable(), engineOptions(home_), input);
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<std::string> answers;
    size_t start = 0;
    for (size_t end; (end = run.out.find('\n', start)) != std::string::npos; start = end + 1) {
      answers.push_back(run.out.substr(start, end - start));
    }
    EXPECT_EQ(answers.size(), lines.size()) << run.out;
    answers.resize(lines.size(), "(no answer)");
    return answers;
  }
  std::string keep(const fs::path& path, bool kept) {
    return R"({"action":"keep","path":)" + jsonString(path.string()) + R"(,"keep":)" +
           (kept ? "true" : "false") + "}";
  }
  std::string keptList(const std::vector<fs::path>& paths) {
    std::string list;
    for (const fs::path& path : paths)
      list += (list.empty() ? "" : ",") + jsonString(path.string());
    return R"({"ok":true,"result":{"kept":[)" + list + "]}}";
  }
  fs::path stateFolder() const {
#ifdef _WIN32
    return home_ / "AppData" / "Local" / "Dravik" / "catalogue";
#else
    return home_ / ".local" / "state" / "dravik" / "catalogue";
#endif
  }

  TempDir home_;
};

TEST_F(KeepE2ETest, AKeptPlaceIsNotOfferedAfterARestartUntilItIsTakenBack) {
  const fs::path app = home_ / "code" / "app";
  writeFile(app / "package.json", "{}");
  writeFile(app / "src" / "index.js", "x");
  writeFile(app / "node_modules" / "left-pad" / "index.js", std::string(1000, 'x'));
  writeFile(app / "node_modules" / "react" / "index.js", std::string(300, 'x'));
  writeFile(home_ / "code" / "web" / "package.json", "{}");
  writeFile(home_ / "code" / "web" / "node_modules" / "vue" / "index.js", std::string(10, 'x'));
  const std::string modules = (app / "node_modules").string();
  const std::string otherModules = (home_ / "code" / "web" / "node_modules").string();

  const ScanReply before = parseScanReply(serve({R"({"action":"scan"})"})[0]);
  const std::string project = itemWithPath(before, modules);
  ASSERT_FALSE(project.empty());
  ASSERT_FALSE(itemWithPath(before, otherModules).empty());
  EXPECT_EQ(before.keptBytes, 0);
  EXPECT_EQ(before.keptItems, 0);
  const int64_t projectBytes = before.items.at(project).bytes;
  const int64_t projectDiskBytes = before.items.at(project).diskBytes;
  EXPECT_GT(projectDiskBytes, projectBytes);  // a block each, at least

  struct Row {
    fs::path kept;
    bool offered;
  };
  const std::vector<Row> rows = {
      {app, false},                                    // the project keeps its artefacts
      {app / "node_modules", false},                   // the artefact itself
      {app / "node_modules" / "left-pad", false},      // moving the artefact would move it
      {app / "src", true},                             // a folder the clean never touches
      {home_ / "code" / "ap", true},                   // a name that only begins the same
      {home_ / "code" / "app" / "nothing-yet", true},  // a place that does not exist yet
  };
  for (const Row& row : rows) {
    const std::string where = row.kept.string();
    EXPECT_EQ(serve({keep(row.kept, true)})[0], keptList({row.kept})) << where;

    // A new engine, as after a restart, reads the list it was left.
    const ScanReply scan = parseScanReply(serve({R"({"action":"scan"})"})[0]);
    EXPECT_EQ(itemWithPath(scan, modules).empty(), !row.offered) << where;
    EXPECT_FALSE(itemWithPath(scan, otherModules).empty()) << where;
    EXPECT_EQ(scan.keptBytes, row.offered ? 0 : projectBytes) << where;
    EXPECT_EQ(scan.keptDiskBytes, row.offered ? 0 : projectDiskBytes) << where;
    EXPECT_EQ(scan.keptItems, row.offered ? 0 : 1) << where;

    // Taken back, it is offered again.
    const std::vector<std::string> back =
        serve({R"({"action":"keep"})", keep(row.kept, false), R"({"action":"scan"})"});
    EXPECT_EQ(back[0], keptList({row.kept})) << where;
    EXPECT_EQ(back[1], keptList({})) << where;
    EXPECT_FALSE(itemWithPath(parseScanReply(back[2]), modules).empty()) << where;
  }
}

TEST_F(KeepE2ETest, TheListHoldsEachPlaceOnceSortedAndRefusesWhatItCannotKeep) {
  const fs::path a = home_ / "a";
  const fs::path b = home_ / "b";
  const std::vector<std::string> answers = serve({
      keep(b, true),
      keep(a, true),
      keep(b, true),
      keep(home_ / "c", false),
      R"({"action":"keep","path":"relative/path","keep":true})",
      R"({"action":"keep","keep":true})",
      R"({"action":"keep","path":)" + jsonString(a.string()) + "}",
      R"({"action":"keep"})",
  });
  EXPECT_EQ(answers[0], keptList({b}));
  EXPECT_EQ(answers[1], keptList({a, b}));
  EXPECT_EQ(answers[2], keptList({a, b}));
  EXPECT_EQ(answers[3], keptList({a, b}));
  EXPECT_EQ(answers[4], R"({"ok":false,"error":"the path to keep must be absolute"})");
  EXPECT_EQ(answers[5], R"({"ok":false,"error":"name the path to keep"})");
  EXPECT_EQ(answers[6], R"({"ok":false,"error":"say whether to keep the path"})");
  EXPECT_EQ(answers[7], keptList({a, b}));
}

TEST_F(KeepE2ETest, ADamagedKeepFileIsAnErrorAnswerAndStaysAsItWas) {
  const fs::path app = home_ / "code" / "app";
  writeFile(app / "package.json", "{}");
  writeFile(app / "node_modules" / "left-pad" / "index.js", std::string(1000, 'x'));
  const std::string damaged = R"({"paths":[)" + jsonString(app.string()) + ",";
  writeFile(stateFolder() / "keep.json", damaged);

  const std::vector<std::string> answers =
      serve({R"({"action":"scan"})", R"({"action":"keep"})", keep(home_ / "other", true)});
  for (const std::string& answer : answers) {
    EXPECT_TRUE(answer.starts_with(R"({"ok":false,"error":"read keep list: )")) << answer;
  }
  EXPECT_EQ(readFile(stateFolder() / "keep.json"), damaged);
}

}  // namespace
}  // namespace dravik::test
