// Project detection during the walk: stacks, artefact folders, where projects
// are searched and the AI tools a project names.
#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "catalog/catalog_file.h"
#include "platform/fs.h"
#include "scan/cache_tag.h"
#include "support/build_outputs.h"
#include "support/cache_tag.h"
#include "support/cmake_tree.h"
#include "support/walk_fixture.h"

namespace dravik::test {
namespace {

namespace fs = std::filesystem;

class ProjectsTest : public WalkFixture {
 protected:
  const Project* projectAt(const fs::path& relative) const {
    const auto found = result_.projects.find(at(relative).string());
    return found == result_.projects.end() ? nullptr : &found->second;
  }
  std::vector<std::string> artifactNames(const Project& p) const {
    std::vector<std::string> result;
    for (const MeasuredTarget& target : p.entries) result.push_back(target.entry.name);
    std::sort(result.begin(), result.end());
    return result;
  }
  void useShippedStacks() {
    const auto catalog =
        parseCatalog(readFile(std::string(DRAVIK_SOURCE_DIR) + "/catalog/rules.json"));
    ASSERT_TRUE(catalog.has_value()) << catalog.error().message();
    ASSERT_TRUE(catalog->projects.has_value());
    input_.projectStacks = ProjectStacks(catalog->projectStacks());
  }
  // Sets the file's modification time `hours` hours before now and returns it
  // as the listing reports it.
  int64_t age(const fs::path& relative, int hours) {
    const fs::path path = at(relative);
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(hours));
    const auto info = platform::statNoFollow(path.string());
    EXPECT_TRUE(info.has_value());
    return info ? info->modifiedNs : 0;
  }
};

// Takes the list by value and returns it sorted, so it works on a braced list and leaves a table
// row unchanged.
std::vector<std::string> sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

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
  // Each folder carries the markers any stack asks for, so the sizes below
  // are those of pyvenv.cfg, the tag and lib/x.
  for (const Row& row : rows) {
    file(fs::path(row.folder) / row.buildFile, 1);
    for (const std::string& name : row.artifacts) {
      file(fs::path(row.folder) / name / "pyvenv.cfg", 3);
      cacheTag(fs::path(row.folder) / name);
      file(fs::path(row.folder) / name / "lib" / "x", 10);
    }
    for (const std::string& name : row.notArtifacts) {
      file(fs::path(row.folder) / name / "pyvenv.cfg", 3);
      cacheTag(fs::path(row.folder) / name);
    }
  }
  const WalkResult result = walk();
  ASSERT_TRUE(result.node);
  EXPECT_EQ(result_.projects.size(), rows.size());
  for (const Row& row : rows) {
    const Project* found = projectAt(row.folder);
    ASSERT_NE(found, nullptr) << row.folder;
    EXPECT_EQ(found->stack, row.stack) << row.folder;
    EXPECT_EQ(found->path, at(row.folder).string());
    std::vector<std::string> names = artifactNames(*found);
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected = row.artifacts;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected) << row.folder;
    for (const MeasuredTarget& target : found->entries) {
      EXPECT_EQ(target.entry.bytes, static_cast<int64_t>(13 + cargoCacheTag.size()))
          << target.entry.path;
      EXPECT_TRUE(target.safe) << target.entry.path;
      EXPECT_TRUE(target.info && target.info->identity);
      const std::string name = target.entry.name;
      EXPECT_TRUE(child(*result.node, {row.folder, name})->known) << target.entry.path;
      EXPECT_TRUE(child(*result.node, {row.folder, name, "lib"})->known) << target.entry.path;
    }
  }
  EXPECT_FALSE(child(*result.node, {"web"})->known);
}

TEST_F(ProjectsTest, VirtualEnvironmentsNeedAPlainConfigFile) {
  file("app/requirements.txt", 1);
  file("app/venv/lib/x", 10);  // no pyvenv.cfg: an ordinary folder...
  file("app/venv/tool/Cargo.toml", 1);
  cacheTag("app/venv/tool/target");
  file("app/venv/tool/target/x", 4);       // ...searched like any other
  file("app/.venv/pyvenv.cfg/inside", 1);  // a folder, not a file
  file("app/.venv/sub/Cargo.toml", 1);     // ".venv" is never searched
  file("app/.venv/sub/target/x", 4);
  const WalkResult result = walk();
  ASSERT_TRUE(result.node);
  EXPECT_EQ(projectAt("app"), nullptr);
  const Project* tool = projectAt("app/venv/tool");
  ASSERT_NE(tool, nullptr);
  EXPECT_EQ(tool->stack, "Rust");
  EXPECT_EQ(result_.projects.size(), 1u);

  if (fileLinksVisible()) {
    file("linked/pyproject.toml", 1);
    file("linked/.venv/lib/x", 10);
    file("real.cfg", 1);
    ASSERT_TRUE(makeSymlink(at("real.cfg"), at("linked/.venv/pyvenv.cfg"), false));
    reset();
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
    cacheTag(fs::path(folder) / "target");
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
  cacheTag("nested/target");
  file("nested/target/x", 4);
  // The only artefact is empty: no project.
  file("empty-build/pom.xml", 1);
  folder("empty-build/target/sub");

  walk();
  std::vector<std::string> found;
  for (const auto& [key, p] : result_.projects) found.push_back(p.path);
  std::sort(found.begin(), found.end());
  std::vector<std::string> expected = {rootPath().string(), at("nested").string()};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(found, expected);
}

// An artefact may not take over what a known location already covers. One that the walk could not
// take in fully is still listed, but it loses its safe mark.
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
  const WalkResult result = walk();
  ASSERT_TRUE(result.node);

  const Project* app = projectAt("app");
  ASSERT_NE(app, nullptr);
  std::vector<std::string> names = artifactNames(*app);
  std::sort(names.begin(), names.end());
  // .turbo is absent because it contains the known location app/.turbo/cache, and moving the
  // artefact would move that location with it.
  EXPECT_EQ(names, (std::vector<std::string>{".next", "node_modules"}));
  for (const MeasuredTarget& target : app->entries) {
    // The equality checks both directions: node_modules must be safe, and .next, which has a .git
    // folder inside, must not be.
    EXPECT_EQ(target.safe, target.entry.name == "node_modules") << target.entry.name;
  }
  EXPECT_NE(measured("app/.turbo/cache"), nullptr);
  EXPECT_EQ(projectAt("other"), nullptr);
  // The 8 bytes are reported through the known location, so they are not offered a second time
  // through a project.
  const MeasuredTarget* target = measured("other/target");
  ASSERT_NE(target, nullptr);
  EXPECT_EQ(target->entry.bytes, 8);
}

TEST_F(ProjectsTest, MarkersNameEachToolOnceInCatalogueOrder) {
  file("app/package.json", 1);
  file("app/node_modules/x", 1);
  file("app/CLAUDE.md", 1);
  file("app/.cursor/rules/a.mdc", 1);
  file("app/AGENTS.md", 1);
  writeFile(dir_ / "outside" / "copilot-instructions.md", "x");
  ASSERT_TRUE(makeSymlink(dir_ / "outside", at("app/.github"), true));
  input_.aiMarkers = {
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
  cacheTag("plain/target");
  file("plain/target/x", 1);
  walk();
  const Project* app = projectAt("app");
  ASSERT_NE(app, nullptr);
  EXPECT_EQ(app->aiTools, (std::vector<std::string>{"Cursor", "Claude Code"}));
  const Project* plain = projectAt("plain");
  ASSERT_NE(plain, nullptr);
  EXPECT_TRUE(plain->aiTools.empty());
}

TEST_F(ProjectsTest, ShippedStacksFindTheirOwnArtefactsAndNothingElse) {
  useShippedStacks();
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
       {".angular", ".expo", ".next", ".nx", "node_modules"},
       {"dist", "out"}},
      {"gradle", "build.gradle.kts", "Gradle", {".gradle", ".kotlin", "build"}, {"out"}},
      {"android",
       "build.gradle",
       "Gradle",
       {".cxx", ".externalNativeBuild", ".gradle", "build"},
       {"kotlin-js-store", "src"}},
      {"py",
       "pyproject.toml",
       "Python",
       {".mypy_cache", ".nox", ".pytest_cache", ".ruff_cache", ".tox", ".venv"},
       {"build", "dist"}},
      {"unity",
       "ProjectSettings/ProjectVersion.txt",
       "Unity",
       {"Library", "Logs", "Temp", "obj"},
       {"Assets", "Packages", "UserSettings"}},
      {"unreal",
       "Game.uproject",
       "Unreal Engine",
       {"Binaries", "DerivedDataCache", "Intermediate"},
       {"Config", "Content", "Saved"}},
      {"godot", "project.godot", "Godot", {".godot", ".import", ".mono"}, {"scenes"}},
      {"dotnet-cs", "App.csproj", ".NET", {".vs", "bin", "obj"}, {"Properties", "out"}},
      {"dotnet-fs", "Lib.fsproj", ".NET", {"bin"}, {}},
      {"dotnet-vb", "Old.vbproj", ".NET", {"obj"}, {}},
      // A solution's folder; its build outputs need a proof (MSBuildOutputsNeedTheirLogs).
      {"solution", "App.sln", "Visual Studio", {".vs"}, {"Debug", "bin", "obj", "x64"}},
      {"solution-xml", "App.slnx", "Visual Studio", {".vs"}, {}},
      {"flutter", "pubspec.yaml", "Flutter/Dart", {".dart_tool", "build"}, {"lib"}},
      {"zig", "build.zig", "Zig", {".zig-cache", "zig-cache", "zig-out"}, {"src"}},
      {"elixir", "mix.exs", "Elixir", {"_build", "deps"}, {"cover", "doc"}},
      {"stack", "stack.yaml", "Haskell", {".stack-work"}, {}},
      {"cabal-project", "cabal.project", "Haskell", {"dist-newstyle"}, {}},
      {"cabal-package", "pkg.cabal", "Haskell", {".stack-work", "dist-newstyle"}, {"dist"}},
      {"swift", "Package.swift", "Swift", {".build"}, {"Sources"}},
      {"sbt", "build.sbt", "Scala (sbt)", {".bloop", ".bsp", ".metals", "target"}, {"project"}},
      {"firmware", "platformio.ini", "PlatformIO", {".pio"}, {"src"}},
      {"units", "terragrunt.hcl", "Terragrunt", {".terraform", ".terragrunt-cache"}, {"modules"}},
      {"infra", "main.tf", "Terraform", {".terraform"}, {"modules"}},
      {"php", "composer.json", "Composer", {"vendor"}, {"public", "var"}},
      {"deno", "deno.json", "Deno", {"node_modules"}, {"dist"}},
      {"deno-c", "deno.jsonc", "Deno", {"node_modules"}, {}},
  };
  // Every folder holds the markers stacks ask for: a virtual environment's
  // configuration (in a configuration's folder in "bin", which holds only
  // folders) and an empty Composer autoloader.
  for (const Row& row : rows) {
    file(fs::path(row.folder) / row.buildFile, 1);
    for (const std::vector<std::string>* names : {&row.artifacts, &row.notArtifacts}) {
      for (const std::string& name : *names) {
        const fs::path artifact = fs::path(row.folder) / name;
        const fs::path folder = name == "bin" ? artifact / "Debug" : artifact;
        file(folder / "pyvenv.cfg", 3);
        file(folder / "autoload.php", 0);
        file(folder / "lib" / "x", 10);
      }
    }
  }
  walk();
  EXPECT_EQ(result_.projects.size(), rows.size());
  for (const Row& row : rows) {
    const Project* found = projectAt(row.folder);
    ASSERT_NE(found, nullptr) << row.folder;
    EXPECT_EQ(found->stack, row.stack) << row.folder;
    EXPECT_EQ(artifactNames(*found), sorted(row.artifacts)) << row.folder;
    for (const MeasuredTarget& target : found->entries) {
      EXPECT_EQ(target.entry.bytes, 13) << target.entry.path;
      EXPECT_TRUE(target.safe) << target.entry.path;
    }
  }
}

// A folder that holds a build file of its own is someone's source even where a
// build would write a folder of its name: it is not offered, and the project
// it holds is found in turn.
TEST_F(ProjectsTest, NestedSourcesAreNeverArtefacts) {
  useShippedStacks();
  // A Dart workspace member kept in a folder named "build".
  file("app/pubspec.yaml", 1);
  // Leaves "app" one artefact of its own. Without it the refusal of build would also make "app"
  // vanish as a project, and there would be nothing to inspect.
  file("app/.dart_tool/x", 3);
  file("app/build/pubspec.yaml", 1);
  file("app/build/lib/main.dart", 5);
  file("app/build/.dart_tool/y", 7);
  // A Gradle subproject kept in "build", and a module kept in ".venv".
  file("jvm/settings.gradle", 1);
  file("jvm/.gradle/x", 2);
  // This build file keeps jvm/build from being an artefact of "jvm". The build folder below it
  // holds none, so that one is the subproject's artefact.
  file("jvm/build/build.gradle", 1);
  file("jvm/build/build/classes/A.class", 4);
  file("py/pyproject.toml", 1);
  file("py/.venv/pyvenv.cfg", 1);
  // pyvenv.cfg alone would make this folder an artefact; the build file beside it overrules that.
  file("py/.venv/pyproject.toml", 1);
  // Next.js writes its own package.json into ".next"; that one does not count.
  file("web/package.json", 1);
  file("web/.next/package.json", 20);
  file("web/.next/server/page.js", 9);
  walk();

  const Project* app = projectAt("app");
  ASSERT_NE(app, nullptr);
  EXPECT_EQ(artifactNames(*app), (std::vector<std::string>{".dart_tool"}));
  // The refused folder is searched like an ordinary one, which is how it becomes a project with a
  // .dart_tool of its own.
  const Project* member = projectAt("app/build");
  ASSERT_NE(member, nullptr);
  EXPECT_EQ(member->stack, "Flutter/Dart");
  EXPECT_EQ(artifactNames(*member), (std::vector<std::string>{".dart_tool"}));

  const Project* jvm = projectAt("jvm");
  ASSERT_NE(jvm, nullptr);
  EXPECT_EQ(artifactNames(*jvm), (std::vector<std::string>{".gradle"}));
  const Project* subproject = projectAt("jvm/build");
  ASSERT_NE(subproject, nullptr);
  EXPECT_EQ(artifactNames(*subproject), (std::vector<std::string>{"build"}));
  // Refusing .venv takes the only artefact from "py", and as a dot-folder .venv is not searched,
  // so neither of the two becomes a project.
  EXPECT_EQ(projectAt("py"), nullptr);

  const Project* web = projectAt("web");
  ASSERT_NE(web, nullptr);
  EXPECT_EQ(artifactNames(*web), (std::vector<std::string>{".next"}));
  // 20 bytes of package.json and 9 of page.js: the generated build file is part of the artefact
  // and is counted with it.
  EXPECT_EQ(web->entries.at(0).entry.bytes, 29);
}

// A build file anywhere inside an artefact makes it someone's source, unless
// its tool fills it with packages by design; CMake's own download folders in
// a build tree count as such.
TEST_F(ProjectsTest, ABuildFileDeepInsideKeepsAnArtefactOut) {
  useShippedStacks();
  struct Row {
    std::string project;  // the project folder, holding `buildFile`
    std::string buildFile;
    std::string artifact;  // its artefact, holding `inside`
    std::string inside;    // a build file at some depth of the artefact
    bool offered;
  };
  const std::vector<Row> rows = {
      {"flutter", "pubspec.yaml", "build", "pkg/pubspec.yaml", false},
      {"flutter-deeper", "pubspec.yaml", "build", "a/b/c/pkg/pubspec.yaml", false},
      {"flutter-outputs", "pubspec.yaml", "build", "app/outputs/app.apk", true},
      {"dotnet", "App.csproj", "bin", "tools/helper/Helper.csproj", false},
      {"dotnet-other-stack", "App.csproj", "obj", "scripts/web/package.json", false},
      {"web", "package.json", "node_modules", "react/package.json", true},
      {"web-scoped", "package.json", "node_modules", "@types/node/package.json", true},
      {"crate", "Cargo.toml", "target", "package/crate-0.1.0/Cargo.toml", true},
      {"elixir", "mix.exs", "deps", "jason/mix.exs", true},
  };
  for (const Row& row : rows) {
    file(fs::path(row.project) / row.buildFile, 1);
    if (row.artifact == "target") cacheTag(fs::path(row.project) / row.artifact);
    file(fs::path(row.project) / row.artifact / row.inside, 5);
    file(fs::path(row.project) / "src" / "x", 1);
  }
  // A CMake build tree: sources FetchContent unpacked are CMake's, others are not.
  file("fetching/CMakeLists.txt", 1);
  writeCMakeTree(at("fetching/build"), at("fetching"));
  file("fetching/build/_deps/fmt-src/CMakeLists.txt", 5);
  file("fetching/build/_deps/fmt-subbuild/CMakeLists.txt", 5);
  file("fetching/build/CMakeFiles/CMakeScratch/TryCompile-x/CMakeLists.txt", 5);
  file("vendoring/CMakeLists.txt", 1);
  writeCMakeTree(at("vendoring/build"), at("vendoring"));
  file("vendoring/build/third_party/zlib/CMakeLists.txt", 5);
  file("vendoring/build/deeper/_deps/x/CMakeLists.txt", 5);
  const WalkResult result = walk();
  ASSERT_TRUE(result.node);

  for (const Row& row : rows) {
    SCOPED_TRACE(row.project);
    const Project* found = projectAt(row.project);
    EXPECT_EQ(found != nullptr, row.offered);
    if (found != nullptr) {
      EXPECT_EQ(artifactNames(*found), (std::vector<std::string>{row.artifact}));
    }
    // What is not offered is an ordinary folder in the tree as well.
    const Node* node = child(*result.node, {row.project, row.artifact});
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->known, row.offered);
    EXPECT_EQ(node->children.empty() || node->children[0].known, row.offered);
  }
  const Project* fetching = projectAt("fetching");
  ASSERT_NE(fetching, nullptr);
  EXPECT_EQ(artifactNames(*fetching), (std::vector<std::string>{"build"}));
  EXPECT_EQ(projectAt("vendoring"), nullptr);
}

// Cargo tags every target folder it makes; one without the tag is someone
// else's, whatever its name. A tag is a regular file in the folder itself
// that begins with the signature, exactly.
TEST_F(ProjectsTest, RustTargetsNeedCargosTag) {
  const std::string signature(cacheTagSignature);
  struct Row {
    std::string crate;
    std::optional<std::string> tag;  // CACHEDIR.TAG directly in target; none: no such file
    bool offered;
  };
  const std::vector<Row> rows = {
      {"cargo", std::string(cargoCacheTag), true},
      {"signature-alone", signature, true},
      {"signature-and-crlf", signature + "\r\n", true},
      {"untagged", std::nullopt, false},
      {"empty", "", false},
      {"other-text", std::string(43, 'x'), false},
      {"comment-only", "# This file is a cache directory tag created by cargo.\n", false},
      {"signature-cut-short", signature.substr(0, 42), false},
      {"signature-in-upper-case", "SIGNATURE: 8A477F597D28D172789F06886806BC55\n", false},
      {"space-first", " " + signature + "\n", false},
      {"byte-order-mark-first", "\xef\xbb\xbf" + signature + "\n", false},
      {"signature-later", "#\n" + signature + "\n", false},
      {"too-long", signature + "\n" + std::string(maxCacheTagBytes, '#'), false},
      {"longest-read", signature + std::string(maxCacheTagBytes - signature.size(), '#'), true},
  };
  for (const Row& row : rows) {
    file(fs::path(row.crate) / "Cargo.toml", 1);
    file(fs::path(row.crate) / "target" / "debug" / "app", 8);
    if (row.tag) writeFile(at(fs::path(row.crate) / "target" / "CACHEDIR.TAG"), *row.tag);
  }
  file("tag-is-a-folder/Cargo.toml", 1);
  file("tag-is-a-folder/target/CACHEDIR.TAG/x", 1);
  file("tag-is-deeper/Cargo.toml", 1);
  cacheTag("tag-is-deeper/target/debug");
  walk();
  for (const Row& row : rows) {
    const Project* found = projectAt(row.crate);
    EXPECT_EQ(found != nullptr, row.offered) << row.crate;
    if (found != nullptr) {
      EXPECT_EQ(artifactNames(*found), (std::vector<std::string>{"target"}));
    }
  }
  EXPECT_EQ(projectAt("tag-is-a-folder"), nullptr);
  EXPECT_EQ(projectAt("tag-is-deeper"), nullptr);

  if (fileLinksVisible()) {
    file("linked/Cargo.toml", 1);
    file("linked/target/debug/app", 8);
    writeFile(at("real.tag"), std::string(cargoCacheTag));
    ASSERT_TRUE(makeSymlink(at("real.tag"), at("linked/target/CACHEDIR.TAG"), false));
    reset();
    walk();
    EXPECT_EQ(projectAt("linked"), nullptr);
  }
}

// A folder whose CMake cache proves it a build tree is one wherever projects
// are searched: it belongs to the nearest project above it, or makes its
// parent a project when there is none and it is named as builds are. One
// beside the sources it builds is a source.
TEST_F(ProjectsTest, CMakeBuildTreesFindTheirOwners) {
  useShippedStacks();
  const auto tree = [&](const std::string& build, const std::string& source) {
    writeCMakeTree(at(build), at(source));
  };
  file("engine/CMakeLists.txt", 1);
  file("engine/src/main.cpp", 1);
  tree("engine/build", "engine");
  tree("engine/out/build/x64-Debug", "engine");
  file("engine/out/build/x64-Debug/engine.exe", 10);
  tree("engine/cmake-build-debug", "engine");
  tree("engine/cmake-build-asan", "engine");      // named by the pattern
  file("engine/cmake-build-/x", 5);               // the pattern needs a suffix
  file("engine/cmake-build-notes/README.md", 5);  // a name alone makes no build tree
  tree("engine/cmake-build-copied", "engine");
  writeFile(at("engine/cmake-build-copied/CMakeCache.txt"),
            cmakeCache(at("engine/cmake-build-debug"), at("engine")));  // nor a copied cache
  file("addon/package.json", 1);
  tree("addon/build", "addon");  // cmake-js builds beside a Node.js package
  // Build trees with no project above: only one named as builds are, whose
  // sources exist, is offered.
  file("llvm/CMakeLists.txt", 1);
  tree("builds/build", "llvm");
  tree("builds/llvm-debug", "llvm");
  tree("builds/build-gone", "gone");
  file("in-source/CMakeLists.txt", 1);
  writeFile(at("in-source/CMakeCache.txt"), cmakeCache(at("in-source"), at("in-source")));
  folder("in-source/CMakeFiles/x");
  tree("in-source/cmake-build-release", "in-source");
  tree("node_modules/pkg/build", "llvm");  // never searched
  const WalkResult result = walk();
  ASSERT_TRUE(result.node);

  const Project* engine = projectAt("engine");
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(engine->stack, "CMake");
  std::vector<std::string> paths;
  for (const MeasuredTarget& target : engine->entries) paths.push_back(target.entry.path);
  EXPECT_EQ(paths, sorted({at("engine/build").string(), at("engine/cmake-build-asan").string(),
                           at("engine/cmake-build-debug").string(),
                           at("engine/out/build/x64-Debug").string()}));
  EXPECT_TRUE(child(*result.node, {"engine", "out", "build", "x64-Debug"})->known);
  EXPECT_FALSE(child(*result.node, {"engine", "cmake-build-notes"})->known);
  EXPECT_FALSE(child(*result.node, {"engine", "cmake-build-copied"})->known);
  EXPECT_FALSE(child(*result.node, {"engine", "out", "build"})->known);

  const Project* addon = projectAt("addon");
  ASSERT_NE(addon, nullptr);
  EXPECT_EQ(addon->stack, "Node.js");
  EXPECT_EQ(artifactNames(*addon), (std::vector<std::string>{"build"}));

  const Project* builds = projectAt("builds");
  ASSERT_NE(builds, nullptr);
  EXPECT_EQ(builds->stack, "CMake");
  EXPECT_EQ(artifactNames(*builds), (std::vector<std::string>{"build"}));

  const Project* inSource = projectAt("in-source");
  ASSERT_NE(inSource, nullptr);
  EXPECT_EQ(artifactNames(*inSource), (std::vector<std::string>{"cmake-build-release"}));
  EXPECT_EQ(result_.projects.size(), 4u);
}

// Meson's build trees prove themselves as CMake's do, and belong to the
// nearest project above them, or stand alone only when named as builds are.
TEST_F(ProjectsTest, MesonBuildTreesFindTheirOwners) {
  useShippedStacks();
  file("demo/meson.build", 1);
  file("demo/src/meson.build", 1);  // every source folder holds one
  file("demo/src/main.c", 1);
  writeMesonTree(at("demo/builddir"), at("demo"));
  file("demo/builddir/demo.p/main.c.o", 20);
  writeMesonTree(at("demo/build-asan"), at("demo"));
  writeMesonTree(at("demo/builddir-copied"), at("demo"));
  writeFile(at("demo/builddir-copied/meson-info/meson-info.json"),
            mesonInfo(at("demo/builddir"), at("demo")));
  file("demo/notes/meson-private/x", 1);  // a name alone makes no build tree
  file("demo/notes/meson-info/meson-info.json", 1);
  // Named as the stack names Meson's folder for older engines, with a file
  // in the place of Meson's private folder.
  file("decoy/meson.build", 1);
  file("decoy/builddir/meson-private", 1);
  file("decoy/builddir/build.ninja", 1);
  // A build tree with no project above: offered only named as builds are.
  file("lib/meson.build", 1);
  writeMesonTree(at("builds/builddir"), at("lib"));
  writeMesonTree(at("builds/lib-debug"), at("lib"));
  // A Meson build tree of a CMake project, and "meson setup" run into a
  // folder of the person's files.
  file("both/CMakeLists.txt", 1);
  file("both/meson.build", 1);
  writeMesonTree(at("both/build-meson"), at("both"));
  writeMesonTree(at("both/mine"), at("both"));
  file("both/mine/thesis.tex", 10);
  const WalkResult result = walk();
  ASSERT_TRUE(result.node);

  const Project* demo = projectAt("demo");
  ASSERT_NE(demo, nullptr);
  EXPECT_EQ(demo->stack, "Meson");
  EXPECT_EQ(artifactNames(*demo), (std::vector<std::string>{"build-asan", "builddir"}));
  EXPECT_TRUE(child(*result.node, {"demo", "builddir", "demo.p"})->known);
  EXPECT_FALSE(child(*result.node, {"demo", "builddir-copied"})->known);
  EXPECT_FALSE(child(*result.node, {"demo", "notes"})->known);
  const Project* builds = projectAt("builds");
  ASSERT_NE(builds, nullptr);
  EXPECT_EQ(builds->stack, "Meson");
  EXPECT_EQ(artifactNames(*builds), (std::vector<std::string>{"builddir"}));
  const Project* both = projectAt("both");
  ASSERT_NE(both, nullptr);
  EXPECT_EQ(both->stack, "CMake");
  EXPECT_EQ(artifactNames(*both), (std::vector<std::string>{"build-meson"}));
  EXPECT_EQ(result_.projects.size(), 3u);
}

// MSBuild's output folders are offered only where the file tracker's logs
// prove them, with the project above them; a solution's projects build into
// folders of their own, and generated solutions never make a build tree a
// source.
TEST_F(ProjectsTest, MSBuildOutputsNeedTheirLogs) {
  useShippedStacks();
  file("solution/App.sln", 1);
  file("solution/.vs/App/v17/.suo", 30);
  file("solution/App/App.vcxproj", 1);
  file("solution/App/main.cpp", 1);
  writeMSBuildOutput(at("solution/App/x64/Debug"), "App");
  writeMSBuildOutput(at("solution/App/Release"), "App");
  file("solution/App/x64/Release/main.obj", 30);  // no logs: not proven
  file("solution/x64/Debug/App.exe", 40);         // the solution's outputs: no logs either
  writeMSBuildOutput(at("solution/App/x64/Notes"), "App");
  file("solution/App/x64/Notes/todo.txt", 5);  // the person's file among them
  // A tree CMake's Visual Studio generator made: its solutions are CMake's.
  file("engine/CMakeLists.txt", 1);
  writeCMakeTree(at("engine/build"), at("engine"));
  file("engine/build/engine.sln", 1);
  file("engine/build/engine.vcxproj", 1);
  file("engine/build/lib/lib.sln", 1);
  writeMSBuildOutput(at("engine/build/engine.dir/Debug"), "engine");
  // Logs with no project above prove no folder of their own.
  writeMSBuildOutput(at("loose/x64/Debug"), "Loose");
  const WalkResult result = walk();
  ASSERT_TRUE(result.node);

  const Project* solution = projectAt("solution");
  ASSERT_NE(solution, nullptr);
  EXPECT_EQ(solution->stack, "Visual Studio");
  std::vector<std::string> paths;
  for (const MeasuredTarget& target : solution->entries) paths.push_back(target.entry.path);
  EXPECT_EQ(paths, sorted({at("solution/.vs").string(), at("solution/App/Release").string(),
                           at("solution/App/x64/Debug").string()}));
  const Project* engine = projectAt("engine");
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(artifactNames(*engine), (std::vector<std::string>{"build"}));
  EXPECT_EQ(projectAt("engine/build"), nullptr);
  EXPECT_EQ(result_.projects.size(), 2u);
}

// A .NET "bin" counts only while it holds nothing but folders, as the SDK
// builds into "bin/<configuration>/": a DLL committed there with its
// ".refresh", or a script, is someone's.
TEST_F(ProjectsTest, DotNetBinHoldsOnlyConfigurations) {
  useShippedStacks();
  struct Row {
    std::string project;
    std::vector<std::string> files;  // in bin
    bool offered;
  };
  const std::vector<Row> rows = {
      {"sdk", {"Debug/net8.0/App.dll", "Release/net8.0/App.dll"}, true},
      {"committed-dll", {"ThirdParty.dll", "ThirdParty.dll.refresh", "Debug/App.dll"}, false},
      {"refresh-only", {"Lib.dll.refresh", "Debug/App.dll"}, false},
      {"script", {"deploy.sh", "Debug/App.dll"}, false},
      {"flat-output", {"App.dll", "App.pdb"}, false},
  };
  for (const Row& row : rows) {
    file(fs::path(row.project) / "App.csproj", 1);
    file(fs::path(row.project) / "obj" / "project.assets.json", 7);
    for (const std::string& name : row.files) file(fs::path(row.project) / "bin" / name, 9);
  }
  walk();
  for (const Row& row : rows) {
    const Project* found = projectAt(row.project);
    ASSERT_NE(found, nullptr) << row.project;
    const std::vector<std::string> names = artifactNames(*found);
    EXPECT_EQ(std::find(names.begin(), names.end(), "bin") != names.end(), row.offered)
        << row.project;
    EXPECT_EQ(child(*result_.node, {row.project, "bin"})->known, row.offered) << row.project;
  }
}

// Folders that hold the person's work or state no tool gives back are never
// artefacts, in any project they are found in.
TEST_F(ProjectsTest, SomeNamesAreNeverArtefacts) {
  useShippedStacks();
  struct Row {
    std::string project;
    std::string buildFile;
    std::string folder;
    std::string inside;
  };
  const std::vector<Row> rows = {
      {"vagrant", "package.json", ".vagrant", "machines/default/virtualbox/id"},
      {"worker", "package.json", ".wrangler", "state/v3/d1/db.sqlite"},
      {"kotlin-js", "build.gradle.kts", "kotlin-js-store", "yarn.lock"},
      {"berry", "package.json", ".yarn", "releases/yarn-4.1.0.cjs"},
      {"web-dist", "package.json", "dist", "index.html"},
      {"web-out", "package.json", "out", "index.html"},
      {"web-public", "package.json", "public", "favicon.ico"},
      {"gradle-out", "build.gradle", "out", "production/classes/A.class"},
      {"dotnet-out", "App.csproj", "out", "App.dll"},
      {"php-vendor", "composer.json", "vendor", "acme/lib/src/Lib.php"},
      {"go-vendor", "go.mod", "vendor", "modules.txt"},
      {"node-vendor", "package.json", "vendor", "jquery.js"},
  };
  for (const Row& row : rows) {
    file(fs::path(row.project) / row.buildFile, 1);
    file(fs::path(row.project) / row.folder / row.inside, 11);
  }
  walk();
  for (const Row& row : rows) {
    EXPECT_EQ(projectAt(row.project), nullptr) << row.project << ": " << row.folder;
    EXPECT_FALSE(child(*result_.node, {row.project, row.folder})->known) << row.project;
  }
  EXPECT_TRUE(result_.taggedCaches.empty());
}

// A project's note says what moving its artefacts loses: each artefact's
// note once, in the order of their paths, only for artefacts it offers.
TEST_F(ProjectsTest, ArtefactNotesSayWhatAMoveLoses) {
  input_.projectStacks = ProjectStacks({{"Tool",
                                         {"tool.toml"},
                                         {{"cache", "", {}, false, "The cache is rebuilt."},
                                          {"state", "", {}, false, "Your state is lost."},
                                          {"again", "", {}, false, "The cache is rebuilt."},
                                          {"plain", ""}}}});
  file("all/tool.toml", 1);
  for (const char* name : {"state", "cache", "again", "plain"}) {
    file(fs::path("all") / name / "x", 3);
  }
  file("some/tool.toml", 1);
  file("some/plain/x", 3);
  file("some/cache/x", 3);
  folder("some/state");  // empty: not offered, so its note is not shown
  walk();
  const Project* all = projectAt("all");
  ASSERT_NE(all, nullptr);
  EXPECT_EQ(all->notes, (std::vector<std::string>{"The cache is rebuilt.", "Your state is lost."}));
  const Project* some = projectAt("some");
  ASSERT_NE(some, nullptr);
  EXPECT_EQ(some->notes, (std::vector<std::string>{"The cache is rebuilt."}));
}

TEST_F(ProjectsTest, TheFirstStackInOrderWinsAndPatternsNeedTheirExtension) {
  useShippedStacks();
  struct Row {
    std::string folder;
    std::vector<std::string> files;
    std::vector<std::string> folders;
    std::string stack;  // empty: no project
    std::vector<std::string> artifacts;
  };
  const std::vector<Row> rows = {
      {"node-and-dotnet",
       {"App.csproj", "package.json"},
       {"bin", "node_modules"},
       "Node.js",
       {"node_modules"}},
      // Unity writes project files for the IDE; its own marker ranks it before .NET.
      {"unity",
       {"Assembly-CSharp.csproj", "ProjectSettings/ProjectVersion.txt"},
       {"Library", "bin"},
       "Unity",
       {"Library"}},
      {"unity-without-version",
       {"Assembly-CSharp.csproj", "ProjectSettings/other.asset"},
       {"Library", "bin"},
       ".NET",
       {"bin"}},
      {"version-is-a-folder",
       {"App.csproj", "ProjectSettings/ProjectVersion.txt/x"},
       {"Library", "obj"},
       ".NET",
       {"obj"}},
      {"not-project-files", {"App.csproj.user", ".csproj", "App.csproj/x"}, {"bin", "obj"}, "", {}},
      {"upper-case", {"App.CSPROJ"}, {"bin"}, "", {}},
  };
  for (const Row& row : rows) {
    for (const std::string& name : row.files) file(fs::path(row.folder) / name, 1);
    // .NET builds into a folder per configuration.
    for (const std::string& name : row.folders) {
      file(fs::path(row.folder) / name / (name == "bin" ? "Debug/x" : "x"), 4);
    }
  }
  walk();
  for (const Row& row : rows) {
    const Project* found = projectAt(row.folder);
    if (row.stack.empty()) {
      EXPECT_EQ(found, nullptr) << row.folder;
      continue;
    }
    ASSERT_NE(found, nullptr) << row.folder;
    EXPECT_EQ(found->stack, row.stack) << row.folder;
    EXPECT_EQ(artifactNames(*found), row.artifacts) << row.folder;
  }
}

// An artefact must be a directory itself, not a file or a link of that name, and a build file must
// be reachable without passing through a link.
TEST_F(ProjectsTest, OnlyRealFoldersAreArtefacts) {
  useShippedStacks();
  file("files/App.csproj", 1);
  file("files/bin", 10);  // a file of an artefact's name
  file("files/out/x", 10);
  file("linked/App.csproj", 1);
  writeFile(dir_ / "outside" / "x", std::string(10, 'x'));
  // The folder behind the link holds 10 bytes, so it is not emptiness that keeps obj from being
  // offered.
  ASSERT_TRUE(makeSymlink(dir_ / "outside", at("linked/obj"), true));
  file("real/App.csproj", 1);
  file("real/obj/x", 10);
  // A build file reached through a linked folder does not count.
  writeFile(dir_ / "outside-settings" / "ProjectVersion.txt", "x");
  ASSERT_TRUE(makeSymlink(dir_ / "outside-settings", at("real/ProjectSettings"), true));
  // Would be offered if the linked ProjectSettings made this a Unity project. obj belongs to Unity
  // and .NET alike, so it could not tell the two apart.
  file("real/Library/x", 10);
  walk();
  EXPECT_EQ(projectAt("files"), nullptr);
  EXPECT_EQ(projectAt("linked"), nullptr);
  const Project* real = projectAt("real");
  ASSERT_NE(real, nullptr);
  EXPECT_EQ(real->stack, ".NET");
  EXPECT_EQ(artifactNames(*real), (std::vector<std::string>{"obj"}));
}

// Ages are in hours, so a larger number is an older file. The files that must not count are the
// youngest, 1 to 4 hours old, so taking in a single one of them would change the result. Among the
// rest .env is the newest with 100, before main.js with 200 and package.json with 300.
TEST_F(ProjectsTest, ModifiedIsTheNewestFileOutsideArtefactsAndDotFolders) {
  file("app/package.json", 1);
  file("app/src/deep/main.js", 1);
  file("app/node_modules/pkg/index.js", 1);
  file("app/.idea/workspace.xml", 1);
  file("app/.git/index", 1);
  file("app/cache/x", 1);
  know("app/cache");
  file("app/.env", 1);
  const int64_t buildFile = age("app/package.json", 300);
  const int64_t source = age("app/src/deep/main.js", 200);
  age("app/node_modules/pkg/index.js", 1);
  age("app/.idea/workspace.xml", 2);
  age("app/.git/index", 3);
  age("app/cache/x", 4);
  const int64_t dotFile = age("app/.env", 100);
  walk();
  const Project* app = projectAt("app");
  ASSERT_NE(app, nullptr);
  ASSERT_TRUE(app->modifiedNs.has_value());
  // Dot-files count; dot-folders, artefacts and known locations do not.
  EXPECT_EQ(*app->modifiedNs, dotFile);

  // At 400 hours .env is now the oldest, and the newest file that counts is main.js at 200, two
  // folders below the project.
  age("app/.env", 400);
  reset();
  // Registered again after reset(). Without it app/cache/x, only 4 hours old, would count as the
  // newest file.
  know("app/cache");
  walk();
  ASSERT_NE(projectAt("app"), nullptr);
  EXPECT_EQ(projectAt("app")->modifiedNs, std::optional<int64_t>(source));
  // Checks the setup: the two times must differ in this direction, or the result could not tell
  // main.js from the build file.
  EXPECT_LT(buildFile, source);

  // A project whose every file lies in its artefacts or dot-folders has no time.
  reset();
  // The build file of this stack lies in a dot-folder and its artefact is out, so "bare" holds no
  // file that may set the time. The value is then absent, not zero.
  input_.projectStacks = ProjectStacks({{"Tool", {".tool/config"}, {{"out", ""}}}});
  file("bare/.tool/config", 1);
  file("bare/out/x", 1);
  walk();
  ASSERT_NE(projectAt("bare"), nullptr);
  EXPECT_FALSE(projectAt("bare")->modifiedNs.has_value());
}

// node_modules must match exactly, AppData and Credentials match in any letter case, and a leading
// dot is enough by itself. Whole names are compared, so AppData2 is searched. So is venv, whose
// pyvenv.cfg decides what it is.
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
