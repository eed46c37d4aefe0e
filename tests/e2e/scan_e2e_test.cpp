// The scan action through the built executable, as the front end sends it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/held_path.h"
#include "support/engine_env.h"
#include "support/process.h"
#include "support/scan_reply.h"
#include "support/temp_dir.h"
#include "support/tree_edit.h"
#include "wire/json_document.h"

namespace dravik::test {
namespace {

namespace fs = std::filesystem;

// The child of object `id` named `name`, or 0.
uint32_t member(const JsonDocument& doc, uint32_t id, std::string_view name) {
  uint32_t found = 0;
  doc.forEachChild(id, [&](uint32_t child) {
    if (found == 0 && doc.node(child).key == name) found = child;
  });
  return found;
}

std::string jsonString(std::string_view text) {
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

class ScanE2ETest : public ::testing::Test {
 protected:
  RunResult serve(const std::string& input) {
    return runProcess(engineExecutable(), engineOptions(home_), input);
  }
  TempDir home_;
};

TEST_F(ScanE2ETest, ScanAnswersWithTheTreeAndTheProjects) {
  writeFile(home_ / "code" / "app" / "package.json", "{}");
  writeFile(home_ / "code" / "app" / "node_modules" / "left-pad" / "index.js",
            std::string(1000, 'x'));
  writeFile(home_ / "notes.txt", std::string(10, 'x'));
  const RunResult run = serve(R"({"action":"scan"})"
                              "\n"
                              R"({"action":"scan","root":)" +
                              jsonString((home_ / "code").string()) + "}\n");
  ASSERT_EQ(run.status, 0) << run.err;
  const size_t lineEnd = run.out.find('\n');
  ASSERT_NE(lineEnd, std::string::npos) << run.out;

  auto first = JsonDocument::parse(run.out.substr(0, lineEnd));
  ASSERT_TRUE(first) << run.out;
  const JsonDocument& doc = *first;
  ASSERT_TRUE(doc.node(member(doc, JsonDocument::rootId, "ok")).flag) << run.out;
  const uint32_t result = member(doc, JsonDocument::rootId, "result");
  ASSERT_NE(result, 0u) << run.out;
  EXPECT_EQ(doc.node(member(doc, result, "scanId")).text.size(), 32u);
  const uint32_t root = member(doc, result, "root");
  EXPECT_EQ(doc.node(member(doc, root, "name")).text, "Home");
  EXPECT_EQ(doc.node(member(doc, root, "path")).text, home_.str());
  EXPECT_EQ(doc.node(member(doc, result, "scannedBytes")).text,
            doc.node(member(doc, root, "bytes")).text);
  bool projectFound = false;
  doc.forEachChild(member(doc, result, "items"), [&](uint32_t item) {
    if (doc.node(member(doc, item, "kind")).text != "project") return;
    projectFound = true;
    EXPECT_EQ(doc.node(member(doc, item, "title")).text, "app");
    EXPECT_EQ(doc.node(member(doc, item, "bytes")).text, "1000");
    EXPECT_EQ(doc.node(member(doc, item, "safety")).text, "review");
    EXPECT_TRUE(doc.node(member(doc, item, "cleanable")).flag);
  });
  EXPECT_TRUE(projectFound) << run.out;

  auto second = JsonDocument::parse(run.out.substr(lineEnd + 1));
  ASSERT_TRUE(second) << run.out;
  const uint32_t secondRoot =
      member(*second, member(*second, JsonDocument::rootId, "result"), "root");
  EXPECT_EQ(second->node(member(*second, secondRoot, "name")).text, "code");
  EXPECT_EQ(second->node(member(*second, secondRoot, "bytes")).text, "1002");
}

// Project items carry the newest time of their own files; rule items keep
// exactly the members they had, and both end with what the disk holds of them.
TEST_F(ScanE2ETest, ProjectItemsSayWhenTheirFilesLastChanged) {
  using namespace std::chrono;
  const fs::path app = home_ / "code" / "app";
  writeFile(app / "package.json", "{}");
  writeFile(app / "src" / "index.js", "x");
  writeFile(app / "node_modules" / "left-pad" / "index.js", std::string(1000, 'x'));
  writeFile(home_ / ".bun" / "install" / "cache" / "pkg.tgz", std::string(100, 'x'));
  // A stack that only the shipped catalogue's "projects" member names.
  writeFile(home_ / "code" / "tool" / "Tool.csproj", "<Project/>");
  writeFile(home_ / "code" / "tool" / "bin" / "Debug" / "net8.0" / "Tool.dll",
            std::string(100, 'x'));
  const auto at = [](sys_seconds when) { return fs::file_time_type::clock::from_sys(when); };
  fs::last_write_time(app / "package.json", at(sys_days(2020y / 1 / 2) + 3h + 4min + 5s));
  fs::last_write_time(app / "src" / "index.js", at(sys_days(2021y / 6 / 30) + 12h));
  const RunResult run = serve(R"({"action":"scan"})" + std::string("\n"));
  ASSERT_EQ(run.status, 0) << run.err;
  auto parsed = JsonDocument::parse(run.out);
  ASSERT_TRUE(parsed) << run.out;
  const JsonDocument& doc = *parsed;
  const uint32_t items = member(doc, member(doc, JsonDocument::rootId, "result"), "items");
  std::vector<std::string> ruleMembers = {"id",   "title", "note",    "category", "safety",
                                          "kind", "bytes", "entries", "cleanable"};
  std::vector<std::string> projectMembers = ruleMembers;
  projectMembers.push_back("modified");
  projectMembers.push_back("diskBytes");
  ruleMembers.push_back("diskBytes");
  std::vector<std::string> notes;
  int rules = 0;
  doc.forEachChild(items, [&](uint32_t item) {
    std::vector<std::string> names;
    doc.forEachChild(item, [&](uint32_t child) { names.push_back(doc.node(child).key); });
    if (doc.node(member(doc, item, "kind")).text == "project") {
      EXPECT_EQ(names, projectMembers);
      const std::string note = doc.node(member(doc, item, "note")).text;
      notes.push_back(note);
      if (note == "Node.js") {
        EXPECT_EQ(doc.node(member(doc, item, "modified")).text, "2021-06-30T12:00:00Z");
      }
    } else {
      ++rules;
      EXPECT_EQ(names, ruleMembers);
    }
  });
  std::sort(notes.begin(), notes.end());
  EXPECT_EQ(notes, (std::vector<std::string>{".NET", "Node.js"})) << run.out;
  EXPECT_GE(rules, 1) << run.out;
}

// "app." beside "app": Windows would take the one for the other, so on
// Windows the first is shown locked with its reason and a clean of it is
// refused before anything is moved; "case\Web" and "case\web" on a
// case-sensitive folder are two projects.
TEST_F(ScanE2ETest, NamesWindowsRewritesAreLockedAndCaseTwinsAreTwoItems) {
  const fs::path code = home_ / "code";
  for (const char* project : {"app", "app."}) {
    ASSERT_EQ(writeFileAsNamed(code / project / "package.json", "{}"), "");
    ASSERT_EQ(writeFileAsNamed(code / project / "node_modules" / "m.js", std::string(600, 'x')),
              "");
  }
  writeFile(code / "case" / "Web" / "package.json", "{}");
  writeFile(code / "case" / "Web" / "node_modules" / "a.js", std::string(1800, 'x'));
  const std::string twin = makeCaseTwin(code / "case" / "web");
  if (twin.empty()) {
    writeFile(code / "case" / "web" / "package.json", "{}");
    writeFile(code / "case" / "web" / "node_modules" / "b.js", std::string(1500, 'x'));
  }
  const RunResult run = serve(R"({"action":"scan","root":)" + jsonString(code.string()) + "}\n");
  ASSERT_EQ(run.status, 0) << run.err;
  const ScanReply scan = parseScanReply(run.out);
  std::map<std::string, std::pair<std::string, ScannedItem>> byTitle;
  for (const auto& [id, item] : scan.items) byTitle[item.title] = {id, item};

  ASSERT_TRUE(byTitle.contains("app") && byTitle.contains("app.")) << run.out;
  EXPECT_TRUE(byTitle["app"].second.cleanable);
  EXPECT_EQ(byTitle["app"].second.lockedReason, "");
  const ScannedItem& dotted = byTitle["app."].second;
#ifdef _WIN32
  EXPECT_FALSE(dotted.cleanable);
  EXPECT_EQ(dotted.lockedReason, "windowsName");
  EXPECT_EQ(dotted.lockedPath, (code / "app." / "node_modules").string());
#else
  EXPECT_TRUE(dotted.cleanable);
  EXPECT_EQ(dotted.lockedReason, "");
#endif
  if (!twin.empty()) GTEST_SKIP() << twin;
  ASSERT_TRUE(byTitle.contains("Web") && byTitle.contains("web")) << run.out;
  EXPECT_TRUE(byTitle["Web"].second.cleanable);
  EXPECT_TRUE(byTitle["web"].second.cleanable);
  EXPECT_NE(byTitle["Web"].first, byTitle["web"].first);
  EXPECT_EQ(byTitle["Web"].second.paths,
            std::vector<std::string>{(code / "case" / "Web" / "node_modules").string()});
  EXPECT_EQ(byTitle["web"].second.paths,
            std::vector<std::string>{(code / "case" / "web" / "node_modules").string()});
}

#ifdef _WIN32
// Asked to clean "app." after all, the engine refuses before anything is
// moved or the shell asked: the item was never offered.
TEST_F(ScanE2ETest, ACleanOfANameWindowsRewritesMovesNothing) {
  const fs::path code = home_ / "code";
  for (const char* project : {"app", "app."}) {
    ASSERT_EQ(writeFileAsNamed(code / project / "package.json", "{}"), "");
    ASSERT_EQ(writeFileAsNamed(code / project / "node_modules" / "m.js", "kept"), "");
  }
  const auto engine = ChildProcess::start(engineExecutable(), engineOptions(home_));
  ASSERT_TRUE(engine);
  ASSERT_TRUE(
      engine->writeInput(R"({"action":"scan","root":)" + jsonString(code.string()) + "}\n"));
  const std::optional<std::string> line = engine->readLine();
  ASSERT_TRUE(line);
  const ScanReply scan = parseScanReply(*line);
  std::string dotted;
  for (const auto& [id, item] : scan.items) {
    if (item.title == "app.") dotted = id;
  }
  ASSERT_FALSE(dotted.empty()) << *line;

  ASSERT_TRUE(engine->writeInput(R"({"action":"clean","scanId":")" + scan.id + R"(","ids":[")" +
                                 dotted + "\"]}\n"));
  EXPECT_EQ(
      engine->readLine(),
      R"({"ok":false,"error":"the selection contains an item that cannot be moved to the Trash"})");
  engine->closeInput();
  EXPECT_EQ(engine->wait(), 0);
  // Both stay, looked at by their names as written.
  for (const char* project : {"app", "app."}) {
    SCOPED_TRACE(project);
    auto held = platform::HeldPath::open(code.string());
    ASSERT_TRUE(held) << held.error().message();
    ASSERT_TRUE(held->enter(project));
    EXPECT_TRUE(held->entryStatus("node_modules"));
  }
}
#endif

TEST_F(ScanE2ETest, UnusableFoldersAreRefused) {
  writeFile(home_ / "file.txt", "x");
  const std::string missing = (home_ / "missing").string();
  const RunResult run = serve(R"({"action":"scan","root":"relative"})"
                              "\n"
                              R"({"action":"scan","root":)" +
                              jsonString((home_ / "file.txt").string()) + "}\n" +
                              R"({"action":"scan","root":)" + jsonString(missing) + "}\n");
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string expectedStart =
      R"({"ok":false,"error":"choose an absolute folder path"})"
      "\n"
      R"({"ok":false,"error":"the scan location must be an accessible folder"})"
      "\n"
      R"({"ok":false,"error":"open scan folder: )";
  EXPECT_TRUE(run.out.starts_with(expectedStart)) << run.out;
}

}  // namespace
}  // namespace dravik::test
