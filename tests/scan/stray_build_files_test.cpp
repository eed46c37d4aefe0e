// Build files left where they do not belong, by a command typed in the wrong
// folder or a file saved in the wrong place, never make the scan offer a
// person's own folders: not with the shipped stacks, not with any stack, not
// in a scan of the home folder nor of the folder above it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "catalog/catalog_store.h"
#include "paths/user_paths.h"
#include "platform/fs.h"
#include "scan/scan_driver.h"
#include "support/cache_tag.h"
#include "support/cmake_tree.h"
#include "support/engine_env.h"
#include "support/process.h"
#include "support/shipped_catalog.h"
#include "support/temp_dir.h"

namespace dravik::test {
namespace {

namespace fs = std::filesystem;

// Two homes side by side: the user's, "ann", and another, "bob".
class StrayBuildFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(at("ann"));
    fs::create_directories(at("bob"));
    // The folders keep the lookup for the tools' own variables, so what it
    // reads must outlive this function.
    options_ = engineOptions(at("ann"));
    auto paths = userPathsFrom(
        nativePlatform(),
        [this](std::string_view name) -> std::optional<std::string> {
          const auto found = options_.env.find(std::string(name));
          if (found == options_.env.end()) return std::nullopt;
          return found->second;
        },
        platform::resolveLinks);
    ASSERT_TRUE(paths.has_value()) << paths.error().message();
    folders_ = std::move(*paths);
    auto shipped = shippedCatalog();
    ASSERT_TRUE(shipped.has_value()) << shipped.error().message();
    catalog_.platform = folders_.platform();
    catalog_.current = *shipped;
    catalog_.bundled = std::move(*shipped);
  }
  fs::path at(const std::string& relative) const { return (base_ / relative).make_preferred(); }
  void file(const std::string& relative, size_t bytes = 8) {
    writeFile(at(relative), std::string(bytes, 'x'));
  }
  void cache(const std::string& build, const std::string& source) {
    writeFile(at(build) / "CMakeCache.txt", cmakeCache(at(build), at(source)));
    writeFile(at(build) / "CMakeFiles" / "cmake.check_cache", "# generated\n");
  }
  // The entries of every item of a scan of `root` (the base when empty),
  // relative to the base with "/".
  std::vector<std::string> offered(const std::string& root) {
    const std::string folder = root.empty() ? base_.str() : at(root).string();
    auto scanned = scanFolder(ctx_, folder, catalog_, folders_);
    EXPECT_TRUE(scanned) << scanned.error().message();
    std::vector<std::string> entries;
    if (!scanned) return entries;
    for (const Item& item : scanned->result.items) {
      for (const Entry& entry : item.entries) {
        entries.push_back(fs::path(entry.path).lexically_relative(base_.path()).generic_string());
      }
    }
    std::sort(entries.begin(), entries.end());
    return entries;
  }

  TempDir base_;
  Context ctx_;
  ChildProcess::Options options_;
  PlatformPaths folders_{nativePlatform()};
  CatalogStore catalog_;
};

TEST_F(StrayBuildFilesTest, CMakeRunInTheWrongFolderOffersNothingOfTheUsers) {
  file("src/tool/CMakeLists.txt");  // sources outside both homes
  // "cd ~/Downloads && cmake foo-1.2"
  file("ann/Downloads/foo-1.2/CMakeLists.txt");
  cache("ann/Downloads", "ann/Downloads/foo-1.2");
  file("ann/Downloads/Makefile");
  file("ann/Downloads/tax-2025.pdf", 400);
  // "cd ~/code && cmake app", over a folder of projects
  cache("ann/code", "ann/code/app");
  file("ann/code/app/CMakeLists.txt");
  file("ann/code/web/package.json");
  file("ann/code/web/node_modules/left-pad/index.js", 30);
  // "cmake .." typed in app/src: the cache passes every other test
  cache("ann/code/app/src", "ann/code/app");
  file("ann/code/app/src/Makefile");
  file("ann/code/app/src/main.c", 50);
  // A cache of another build saved among documents
  cache("ann/Documents/taxes", "ann/code/app");
  file("ann/Documents/taxes/return-2024.pdf", 300);
  file("ann/Documents/taxes/receipts.ods", 200);
  // An empty cache, and a folder named as CLion's builds holding notes
  file("ann/code/engine/CMakeLists.txt");
  file("ann/code/engine/build/CMakeCache.txt", 0);
  file("ann/code/engine/build/CMakeFiles/x");
  file("ann/code/engine/build/engine.o", 90);
  file("ann/code/engine/cmake-build-notes/README.md", 70);
  // A Dart package one level inside a Flutter build
  file("ann/code/flutter_app/pubspec.yaml");
  file("ann/code/flutter_app/.dart_tool/package_config.json", 20);
  file("ann/code/flutter_app/build/pkg/pubspec.yaml");
  file("ann/code/flutter_app/build/pkg/lib/main.dart", 60);
  file("ann/code/flutter_app/build/app/outputs/app.apk", 500);
  // Whole homes in which CMake ran: nothing but folders at the top of one,
  // a thesis at the top of the other
  cache("ann", "src/tool");
  cache("bob", "src/tool");
  file("bob/thesis.tex", 900);
  file("bob/Videos/talk.mp4", 5000);
  file("bob/code/site/package.json");
  file("bob/code/site/node_modules/x/index.js", 40);
  // What a real out-of-source build leaves is still offered.
  file("ann/code/hello/CMakeLists.txt");
  file("ann/code/hello/main.c");
  writeCMakeTree(at("ann/code/hello/build"), at("ann/code/hello"));
  file("ann/code/hello/build/CMakeFiles/hello.dir/main.c.o", 80);

  const std::vector<std::string> ofAnn = {"ann/code/flutter_app/.dart_tool", "ann/code/hello/build",
                                          "ann/code/web/node_modules"};
  EXPECT_EQ(offered("ann"), ofAnn);
  std::vector<std::string> ofBoth = ofAnn;
  ofBoth.push_back("bob/code/site/node_modules");
  std::sort(ofBoth.begin(), ofBoth.end());
  EXPECT_EQ(offered(""), ofBoth);
}

// Neither the home folder, nor a folder above it, nor one of its standard
// folders is a project, whatever build file lies in it: a stray "*.csproj" in
// the home does not make its "bin" an artefact, and a folder that holds a
// catalogue location is never one either.
TEST_F(StrayBuildFilesTest, ProtectedFoldersAreNoProjectsOfAnyStack) {
  ProjectStack tool{"Tool", {"tool.toml"}, {{"ann", ""}, {"Downloads", ""}, {"holder", ""}}};
  catalog_.current.projects->push_back(tool);
  CatalogRule rule;
  rule.id = "tool-cache";
  rule.title = "Tool cache";
  rule.category = Category::packages;
  rule.safety = Safety::review;
  rule.desktop[nativePlatform()] = {RulePath{"home", "code/proj/holder/cache"}};
  catalog_.current.locations.push_back(rule);

  file("src/tool/CMakeLists.txt");
  file("tool.toml");  // above the home
  file("ann/tool.toml");
  file("ann/App.csproj");
  file("ann/bin/backup.sh", 20);
  file("ann/obj/x", 20);
  file("ann/package.json");
  file("ann/node_modules/x/index.js", 20);
  file("ann/Cargo.toml");
  writeFile(at("ann/target/CACHEDIR.TAG"), std::string(cargoCacheTag));
  file("ann/target/x", 20);
  file("ann/pubspec.yaml");
  file("ann/build/x", 20);
  // Downloads holding what a build writes, its sources elsewhere, and a
  // build tree named as builds are that would make the home its project.
  file("ann/CMakeLists.txt");
  writeCMakeTree(at("ann/Downloads"), at("src/tool"));
  file("ann/Downloads/tool.o", 20);
  writeCMakeTree(at("ann/out"), at("src/tool"));
  file("ann/out/tool.o", 20);
  for (const char* folder : {"Documents", "desktop", "Pictures"}) {
    const std::string base = std::string("ann/") + folder;
    file(base + "/App.csproj");
    file(base + "/bin/report.docx", 20);
    file(base + "/package.json");
    file(base + "/node_modules/x/index.js", 20);
  }
  // A project of the stack: its "Downloads" is only a name, its "holder"
  // holds the rule's location, which the rule offers.
  file("ann/code/proj/tool.toml");
  file("ann/code/proj/Downloads/x", 20);
  file("ann/code/proj/holder/cache/x", 20);

  // Scans that start inside a private place, in the home or in another.
  for (const char* folder : {"ann/.aws/tools/site", "bob/.ssh/backup/site"}) {
    file(std::string(folder) + "/package.json");
    file(std::string(folder) + "/node_modules/x/index.js", 20);
  }

  // Cargo's target folder, tagged as Cargo tags it, is offered by its tag as a
  // cache of its own, never as an artefact of the home.
  const std::vector<std::string> expected = {"ann/code/proj/Downloads",
                                             "ann/code/proj/holder/cache", "ann/target"};
  EXPECT_EQ(offered("ann"), expected);
  EXPECT_EQ(offered(""), expected);
  auto scanned = scanFolder(ctx_, at("ann").string(), catalog_, folders_);
  ASSERT_TRUE(scanned) << scanned.error().message();
  for (const Item& item : scanned->result.items) {
    if (item.entries.at(0).path == at("ann/target").string()) {
      EXPECT_EQ(item.id, taggedCacheId(at("ann/target").string()));
      EXPECT_EQ(item.kind, ItemKind::cache);
    }
  }
  EXPECT_EQ(offered("ann/.aws/tools"), std::vector<std::string>{});
  EXPECT_EQ(offered("bob/.ssh/backup"), std::vector<std::string>{});
}

// Debian's CMake itself, run as users run it: an out-of-source build is
// offered, with its project or, named as builds are, alone; an in-source one
// and one configured into a folder of sources are not.
TEST_F(StrayBuildFilesTest, WhatCMakeItselfWritesIsOfferedOnlyOutOfSource) {
#ifdef _WIN32
  GTEST_SKIP() << "the Windows build runs no Linux CMake";
#else
  const std::string cmake = "/usr/bin/cmake";
  if (!fs::exists(cmake)) GTEST_SKIP() << "cmake is not installed (apt-get install cmake)";
  const std::string lists =
      "cmake_minimum_required(VERSION 3.13)\nproject(hello C)\nadd_executable(hello main.c)\n";
  for (const char* project : {"ann/code/hello", "ann/code/in-source", "ann/lib"}) {
    writeFile(at(project) / "CMakeLists.txt", lists);
    writeFile(at(project) / "main.c", "int main(void) { return 0; }\n");
  }
  writeFile(at("ann/code/app/src/main.c"), "int main(void) { return 0; }\n");
  writeFile(at("ann/code/app/CMakeLists.txt"),
            "cmake_minimum_required(VERSION 3.13)\nproject(app C)\nadd_executable(app "
            "src/main.c)\n");
  const auto run = [&](std::vector<std::string> args) {
    ChildProcess::Options options;
    options.args = std::move(args);
    const RunResult result = runProcess(cmake, options, "");
    EXPECT_EQ(result.status, 0) << result.out << result.err;
  };
  const auto configure = [&](const std::string& source, const std::string& build) {
    run({"-S", at(source).string(), "-B", at(build).string()});
    run({"--build", at(build).string()});
  };
  configure("ann/code/hello", "ann/code/hello/build");
  configure("ann/lib", "ann/work/build");  // no project above, named as builds are
  configure("ann/code/in-source", "ann/code/in-source");
  configure("ann/code/app", "ann/code/app/src");  // "cmake .." typed in src
  ASSERT_TRUE(fs::exists(at("ann/code/hello/build/hello")));

  EXPECT_EQ(offered("ann"), (std::vector<std::string>{"ann/code/hello/build", "ann/work/build"}));
#endif
}

// Debian's Meson itself: a build tree it sets up is offered, with its project
// or, named as builds are, alone; one set up in a folder that already held
// the person's files is not.
TEST_F(StrayBuildFilesTest, WhatMesonItselfWritesIsOfferedOnlyWhereItIsAlone) {
#ifdef _WIN32
  GTEST_SKIP() << "the Windows build runs no Linux Meson";
#else
  const std::string meson = "/usr/bin/meson";
  if (!fs::exists(meson)) GTEST_SKIP() << "meson is not installed (apt-get install meson)";
  for (const char* project : {"ann/code/hello", "ann/lib"}) {
    writeFile(at(project) / "meson.build",
              "project('hello', 'c')\nexecutable('hello', 'main.c')\n");
    writeFile(at(project) / "main.c", "int main(void) { return 0; }\n");
  }
  writeFile(at("ann/code/hello/notes/ideas.txt"), "mine\n");
  const auto setup = [&](const std::string& source, const std::string& build) {
    ChildProcess::Options options;
    options.args = {"setup", at(build).string(), at(source).string()};
    const RunResult result = runProcess(meson, options, "");
    EXPECT_EQ(result.status, 0) << result.out << result.err;
  };
  setup("ann/code/hello", "ann/code/hello/builddir");
  setup("ann/lib", "ann/work/builddir");            // no project above, named as builds are
  setup("ann/code/hello", "ann/code/hello/notes");  // into a folder of the person's
  ASSERT_TRUE(fs::exists(at("ann/code/hello/builddir/meson-info/meson-info.json")));
  ASSERT_TRUE(fs::exists(at("ann/code/hello/notes/meson-private")));

  EXPECT_EQ(offered("ann"),
            (std::vector<std::string>{"ann/code/hello/builddir", "ann/work/builddir"}));
#endif
}

}  // namespace
}  // namespace dravik::test
