// Project detection during the walk: stacks, artefact folders, where projects
// are searched and the AI tools a project names.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "scan/walk_fixture.h"

namespace dravik::test {
namespace {

namespace fs = std::filesystem;

class ProjectsTest : public WalkFixture {
 protected:
  const project* projectAt(const fs::path& relative) const {
    const auto found = state_.projects.find(pathKey(at(relative).string()));
    return found == state_.projects.end() ? nullptr : &found->second;
  }
  std::vector<std::string> artifactNames(const project& p) const {
    std::vector<std::string> result;
    for (const measuredTarget& target : p.entries) result.push_back(target.entry.Name);
    return result;
  }
};

TEST_F(ProjectsTest, EachStackIsKnownByItsFileAndOwnsItsArtefacts) {
  struct Row {
    std::string folder;
    std::string buildFile;
    std::string stack;
    std::vector<std::string> artifacts;
    std::vector<std::string> notArtifacts;
  };
  const std::vector<Row> rows = {
      {"web",
       "package.json",
       "Node.js",
       {".next", ".nuxt", ".parcel-cache", ".svelte-kit", ".turbo", ".vite", "node_modules"},
       {"target", "build", "dist"}},
      {"crate", "Cargo.toml", "Rust", {"target"}, {"node_modules", "build"}},
      {"py-project", "pyproject.toml", "Python", {".venv"}, {"target"}},
      {"py-requirements", "requirements.txt", "Python", {"venv"}, {}},
      {"py-pipfile", "Pipfile", "Python", {".venv"}, {}},
      {"maven", "pom.xml", "Maven", {"target"}, {"build"}},
      {"gradle", "build.gradle", "Gradle", {".gradle", "build"}, {"target"}},
      {"gradle-kts", "build.gradle.kts", "Gradle", {"build"}, {}},
      {"gradle-settings", "settings.gradle", "Gradle", {"build"}, {}},
      {"gradle-settings-kts", "settings.gradle.kts", "Gradle", {"build"}, {}},
      // The first row of the stack table wins.
      {"node-and-rust", "package.json", "Node.js", {"node_modules"}, {"target"}},
  };
  file("node-and-rust/Cargo.toml", 1);
  for (const Row& row : rows) {
    file(fs::path(row.folder) / row.buildFile, 1);
    for (const std::string& name : row.artifacts) {
      file(fs::path(row.folder) / name / "pyvenv.cfg", 3);
      file(fs::path(row.folder) / name / "lib" / "x", 10);
    }
    for (const std::string& name : row.notArtifacts) {
      file(fs::path(row.folder) / name / "pyvenv.cfg", 3);
    }
  }
  const walkResult result = walk();
  ASSERT_TRUE(result.node);
  EXPECT_EQ(state_.projects.size(), rows.size());
  for (const Row& row : rows) {
    const project* found = projectAt(row.folder);
    ASSERT_NE(found, nullptr) << row.folder;
    EXPECT_EQ(found->stack, row.stack) << row.folder;
    EXPECT_EQ(found->path, at(row.folder).string());
    std::vector<std::string> names = artifactNames(*found);
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected = row.artifacts;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected) << row.folder;
    for (const measuredTarget& target : found->entries) {
      EXPECT_EQ(target.entry.Bytes, 13) << target.entry.Path;
      EXPECT_TRUE(target.safe) << target.entry.Path;
      EXPECT_TRUE(target.info && target.info->identity);
      const std::string name = target.entry.Name;
      EXPECT_TRUE(child(*result.node, {row.folder, name})->Known) << target.entry.Path;
      EXPECT_TRUE(child(*result.node, {row.folder, name, "lib"})->Known) << target.entry.Path;
    }
  }
  EXPECT_FALSE(child(*result.node, {"web"})->Known);
}

TEST_F(ProjectsTest, VirtualEnvironmentsNeedAPlainConfigFile) {
  file("app/requirements.txt", 1);
  file("app/venv/lib/x", 10);  // no pyvenv.cfg: an ordinary folder...
  file("app/venv/tool/Cargo.toml", 1);
  file("app/venv/tool/target/x", 4);       // ...searched like any other
  file("app/.venv/pyvenv.cfg/inside", 1);  // a folder, not a file
  file("app/.venv/sub/Cargo.toml", 1);     // ".venv" is never searched
  file("app/.venv/sub/target/x", 4);
  const walkResult result = walk();
  ASSERT_TRUE(result.node);
  EXPECT_EQ(projectAt("app"), nullptr);
  const project* tool = projectAt("app/venv/tool");
  ASSERT_NE(tool, nullptr);
  EXPECT_EQ(tool->stack, "Rust");
  EXPECT_EQ(state_.projects.size(), 1u);

  if (fileLinksVisible()) {
    file("linked/pyproject.toml", 1);
    file("linked/.venv/lib/x", 10);
    file("real.cfg", 1);
    ASSERT_TRUE(makeSymlink(at("real.cfg"), at("linked/.venv/pyvenv.cfg"), false));
    state_ = scanState();
    walk();
    EXPECT_EQ(projectAt("linked"), nullptr);
  }
}

TEST_F(ProjectsTest, SomeFoldersAreNeverSearched) {
  const std::vector<std::string> hidden = {
      "node_modules/pkg", "AppData/Local/tool", "appdata/tool", "APPDATA/tool",
      ".config/tool",     "credentials/tool",   "known/tool"};
  for (const std::string& folder : hidden) {
    file(fs::path(folder) / "Cargo.toml", 1);
    file(fs::path(folder) / "target" / "x", 4);
  }
  know("known");
  // A build file whose name differs only in letter case makes no project.
  file("case/Package.JSON", 1);
  file("case/node_modules/x", 4);
  // A plain subfolder of a project is searched, and the root can be a project.
  file("package.json", 1);
  file("node_modules/x", 4);
  file("nested/Cargo.toml", 1);
  file("nested/target/x", 4);
  // The only artefact is empty: no project.
  file("empty-build/pom.xml", 1);
  folder("empty-build/target/sub");

  walk();
  std::vector<std::string> found;
  for (const auto& [key, p] : state_.projects) found.push_back(p.path);
  std::sort(found.begin(), found.end());
  std::vector<std::string> expected = {rootPath().string(), at("nested").string()};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(found, expected);
}

TEST_F(ProjectsTest, ArtefactsThatAreKnownOrIncompleteStayWithTheirOwners) {
  file("app/package.json", 1);
  file("app/node_modules/x", 10);
  file("app/.turbo/cache/x", 5);
  know("app/.turbo/cache");  // a known location inside an artefact
  file("app/.next/x", 3);
  file("app/.next/.git/HEAD", 1);  // unreadable inside: not safe
  file("other/Cargo.toml", 1);
  file("other/target/x", 8);
  know("other/target");  // the artefact is itself a known location
  const walkResult result = walk();
  ASSERT_TRUE(result.node);

  const project* app = projectAt("app");
  ASSERT_NE(app, nullptr);
  std::vector<std::string> names = artifactNames(*app);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".next", "node_modules"}));
  for (const measuredTarget& target : app->entries) {
    EXPECT_EQ(target.safe, target.entry.Name == "node_modules") << target.entry.Name;
  }
  EXPECT_NE(measured("app/.turbo/cache"), nullptr);
  EXPECT_EQ(projectAt("other"), nullptr);
  const measuredTarget* target = measured("other/target");
  ASSERT_NE(target, nullptr);
  EXPECT_EQ(target->entry.Bytes, 8);
}

TEST_F(ProjectsTest, MarkersNameEachToolOnceInCatalogueOrder) {
  file("app/package.json", 1);
  file("app/node_modules/x", 1);
  file("app/CLAUDE.md", 1);
  file("app/.cursor/rules/a.mdc", 1);
  file("app/AGENTS.md", 1);
  writeFile(dir_ / "outside" / "copilot-instructions.md", "x");
  ASSERT_TRUE(makeSymlink(dir_ / "outside", at("app/.github"), true));
  state_.aiMarkers = {
      {".cursor/rules", "Cursor"},
      {"CLAUDE.md", "Claude Code"},
      {".claude/settings.json", "Claude Code"},        // missing, and its tool is named anyway
      {"CLAUDE.md", "Claude Code"},                    // the same tool twice
      {"AGENTS.md", ""},                               // no tool
      {"../app/AGENTS.md", "Bad"},                     // not a portable relative path
      {".github/copilot-instructions.md", "Copilot"},  // through a link
      {"GEMINI.md", "Gemini"},                         // missing
  };
  file("plain/Cargo.toml", 1);
  file("plain/target/x", 1);
  walk();
  const project* app = projectAt("app");
  ASSERT_NE(app, nullptr);
  EXPECT_EQ(app->aiTools, (std::vector<std::string>{"Cursor", "Claude Code"}));
  const project* plain = projectAt("plain");
  ASSERT_NE(plain, nullptr);
  EXPECT_TRUE(plain->aiTools.empty());
}

TEST(ProjectRulesTest, IgnoredFolderNames) {
  struct Row {
    std::string name;
    bool ignored;
  };
  const std::vector<Row> rows = {
      {"node_modules", true}, {"Node_Modules", false}, {".venv", true},     {".x", true},
      {"AppData", true},      {"aPPdATA", true},       {".ssh", true},      {"Credentials", true},
      {"src", false},         {"venv", false},         {"AppData2", false},
  };
  for (const Row& row : rows) EXPECT_EQ(ignoreProjectsIn(row.name), row.ignored) << row.name;
}

}  // namespace
}  // namespace dravik::test
