// The scan action through the built executable, as the front end sends it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/engine_env.h"
#include "support/process.h"
#include "support/temp_dir.h"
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

// Project items end with the newest time of their own files; rule items keep
// exactly the members they had.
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
  const std::vector<std::string> ruleMembers = {"id",   "title", "note",    "category", "safety",
                                                "kind", "bytes", "entries", "cleanable"};
  std::vector<std::string> projectMembers = ruleMembers;
  projectMembers.push_back("modified");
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
