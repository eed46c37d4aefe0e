// Build trees prove themselves by CMake's own cache, and by nothing else.
#include "scan/build_tree.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/lexical_path.h"
#include "support/cmake_tree.h"
#include "support/links.h"
#include "support/temp_dir.h"

namespace dravik::test {
namespace {

namespace fs = std::filesystem;

// The cache `cmakeCache` writes, with one of its lines replaced.
std::string replacedLine(std::string cache, const std::string& from, const std::string& to) {
  const size_t at = cache.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) cache.replace(at, from.size(), to);
  return cache;
}

class BuildTreeTest : public ::testing::Test {
 protected:
  fs::path tree() const { return (base_ / "build").make_preferred(); }
  fs::path source() const { return (base_ / "src").make_preferred(); }
  std::string sourceLine() const {
    return "CMAKE_HOME_DIRECTORY:INTERNAL=" + source().generic_string();
  }
  std::string ownLine() const { return "CMAKE_CACHEFILE_DIR:INTERNAL=" + tree().generic_string(); }
  void cache(const std::string& content) { writeFile(tree() / "CMakeCache.txt", content); }
  std::optional<BuildTreeProof> prove(std::string_view file = cmakeCacheFile) {
    auto dir = platform::Directory::open(tree().string());
    EXPECT_TRUE(dir) << dir.error().message();
    if (!dir) return std::nullopt;
    platform::Listing listing;
    EXPECT_TRUE(dir->list(listing));
    return proveBuildTree(file, *dir, tree().string(), listing);
  }

  TempDir base_;
  Links links_;
};

TEST_F(BuildTreeTest, OnlyCMakesOwnRecordOfThisVeryFolderProvesIt) {
  struct Row {
    std::string name;
    std::function<void()> make;  // changes the tree CMake left
    bool proven;
    bool sourceExists = false;
  };
  const std::string header = "# This is the CMakeCache file.\n";
  const std::vector<Row> rows = {
      {"as CMake writes it", [] {}, true, true},
      {"with CR LF line ends",
       [&] {
         std::string crlf;
         for (const char c : cmakeCache(tree(), source()))
           crlf += c == '\n' ? "\r\n" : std::string(1, c);
         cache(crlf);
       },
       true, true},
      {"its sources gone", [&] { fs::remove_all(source()); }, true, false},
      {"sources without CMakeLists.txt", [&] { fs::remove(source() / "CMakeLists.txt"); }, true,
       false},
      {"an empty cache", [&] { cache(""); }, false},
      {"only the header", [&] { cache(header); }, false},
      {"another first line", [&] { cache("# Copied by hand\n" + cmakeCache(tree(), source())); },
       false},
      {"no CMakeFiles", [&] { fs::remove_all(tree() / "CMakeFiles"); }, false},
      {"CMakeFiles a file",
       [&] {
         fs::remove_all(tree() / "CMakeFiles");
         writeFile(tree() / "CMakeFiles", "x");
       },
       false},
      {"copied from another build tree",
       [&] {
         fs::create_directories(base_ / "other");
         cache(cmakeCache(base_ / "other", source()));
       },
       false},
      {"moved from elsewhere", [&] { cache(cmakeCache(base_ / "gone", source())); }, false},
      {"in source", [&] { cache(cmakeCache(tree(), tree())); }, false},
      {"sources inside it",
       [&] {
         writeFile(tree() / "foo-1.2" / "CMakeLists.txt", "project(foo)\n");
         cache(cmakeCache(tree(), tree() / "foo-1.2"));
       },
       false},
      {"sources inside it, since removed", [&] { cache(cmakeCache(tree(), tree() / "foo-1.2")); },
       false},
      {"a relative folder",
       [&] {
         cache(replacedLine(cmakeCache(tree(), source()), ownLine(),
                            "CMAKE_CACHEFILE_DIR:INTERNAL=build"));
       },
       false},
      {"no source folder",
       [&] { cache(replacedLine(cmakeCache(tree(), source()), sourceLine(), "")); }, false},
      {"its folder named twice",
       [&] {
         cache(replacedLine(cmakeCache(tree(), source()), ownLine(),
                            "CMAKE_CACHEFILE_DIR:INTERNAL=" + (base_ / "other").generic_string() +
                                "\n" + ownLine()));
       },
       false},
      {"longer than its bound",
       [&] {
         std::string padded = cmakeCache(tree(), source());
         while (static_cast<int64_t>(padded.size()) <= maxCacheBytes) {
           padded += "//" + std::string(1000, 'x') + "\n";
         }
         cache(padded);
       },
       false},
      {"a source file at its top", [&] { writeFile(tree() / "main.c", "int main;"); }, false},
      {"a document at its top", [&] { writeFile(tree() / "tax-2025.pdf", "%PDF"); }, false},
      {"a README at its top", [&] { writeFile(tree() / "README", "notes"); }, false},
      {"build outputs at its top",
       [&] {
         for (const char* name :
              {"build.ninja", ".ninja_log", ".ninja_deps", "compile_commands.json",
               "CTestTestfile.cmake", "libhello.so.1.2", "libhello.a", "hello.exe", "hello.pdb",
               "hello.sln", "ALL_BUILD.vcxproj.filters", "firmware.ELF", "install_manifest.txt"}) {
           writeFile(tree() / name, "x");
         }
         writeFile(tree() / "src" / "main.c.o", "x");
         writeFile(tree() / "_deps" / "fmt-src" / "CMakeLists.txt", "x");
       },
       true, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove_all(base_ / "build");
    fs::remove_all(base_ / "src");
    writeFile(source() / "CMakeLists.txt", "project(hello C)\n");
    writeCMakeTree(tree(), source());
    row.make();
    const std::optional<BuildTreeProof> proof = prove();
    ASSERT_EQ(proof.has_value(), row.proven);
    if (proof) {
      EXPECT_EQ(proof->sourceExists, row.sourceExists);
    }
  }
  // No other file proves anything, even beside a cache that would.
  EXPECT_TRUE(prove());
  EXPECT_FALSE(prove("Makefile"));
}

TEST_F(BuildTreeTest, LinksInTheWayAreJudgedAsTheyLead) {
  if (!fileLinksVisible()) GTEST_SKIP() << "symbolic links to files read as the files here";
  writeFile(source() / "CMakeLists.txt", "project(hello C)\n");
  writeCMakeTree(tree(), source());
  // CMake ran in the folder reached through a link: the cache names the link.
  ASSERT_EQ(links_.symlink(tree(), base_ / "link", true), "");
  cache(cmakeCache(base_ / "link", source()));
  EXPECT_TRUE(prove());
  // Sources named through a link that leads into it: an in-source tree.
  ASSERT_EQ(links_.symlink(tree(), base_ / "alias", true), "");
  cache(cmakeCache(tree(), base_ / "alias"));
  EXPECT_FALSE(prove());
  // A cache that is a link proves nothing, and neither does a link to a program.
  writeFile(base_ / "kept.txt", cmakeCache(tree(), source()));
  fs::remove(tree() / "CMakeCache.txt");
  ASSERT_EQ(links_.symlink(base_ / "kept.txt", tree() / "CMakeCache.txt", false), "");
  EXPECT_FALSE(prove());
}

TEST_F(BuildTreeTest, ProgramsAtTheTopAreBuildOutputs) {
  writeFile(source() / "CMakeLists.txt", "project(hello C)\n");
  writeCMakeTree(tree(), source());
  writeFile(tree() / "hello", "ELF");
  // Not runnable: a note without an extension.
  EXPECT_FALSE(prove());
  fs::permissions(tree() / "hello", fs::perms::owner_exec, fs::perm_options::add);
  // Windows knows programs by their extension alone.
  EXPECT_EQ(prove().has_value(), paths::nativeStyle == paths::PathStyle::posix);
}

TEST(BuildTreeNames, OnlyConventionalBuildFoldersWithTheirSourcesStandAlone) {
  struct Row {
    std::string name;
    bool sourceExists;
    bool standsAlone;
  };
  const std::vector<Row> rows = {
      {"build", true, true},      {"out", true, true},           {"builddir", true, true},
      {"builddirs", true, false}, {"build-release", true, true}, {"cmake-build-debug", true, true},
      {"build", false, false},    {"build-", true, false},       {"cmake-build-", true, false},
      {"Build", true, false},     {"builds", true, false},       {"output", true, false},
      {"taxes", true, false},     {"Downloads", true, false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(standsAlone(row.name, BuildTreeProof{row.sourceExists}), row.standsAlone)
        << row.name << (row.sourceExists ? "" : " without its sources");
  }
  EXPECT_TRUE(holdsFetchedSources("_deps"));
  EXPECT_TRUE(holdsFetchedSources("CMakeFiles"));
  EXPECT_FALSE(holdsFetchedSources("deps"));
  EXPECT_FALSE(holdsFetchedSources("_deps-src"));
}

}  // namespace
}  // namespace dravik::test
