// MSBuild's output folders prove themselves by the file tracker's logs.
#include "scan/msbuild_output.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/build_outputs.h"
#include "support/links.h"
#include "support/temp_dir.h"

namespace dravik::test {
namespace {

namespace fs = std::filesystem;

class MSBuildOutputTest : public ::testing::Test {
 protected:
  fs::path folder() const { return (base_ / "x64" / "Debug").make_preferred(); }
  fs::path logs() const { return folder() / "App.tlog"; }
  std::optional<BuildTreeProof> prove(std::string_view marker = msbuildLogFolders,
                                      std::string_view name = "App.tlog") {
    auto dir = platform::Directory::open(folder().string());
    EXPECT_TRUE(dir) << dir.error().message();
    if (!dir) return std::nullopt;
    platform::Listing listing;
    EXPECT_TRUE(dir->list(listing));
    return proveBuildTreeFolder(marker, name, *dir, folder().string(), listing);
  }

  TempDir base_;
  Links links_;
};

TEST_F(MSBuildOutputTest, OnlyTheTrackersLogsProveAnOutputFolder) {
  struct Row {
    std::string name;
    std::function<void()> make;  // changes what the build left
    bool proven;
  };
  const std::vector<Row> rows = {
      {"as MSBuild writes it", [] {}, true},
      {"no build state", [&] { fs::remove(logs() / "App.lastbuildstate"); }, false},
      {"the build state a folder",
       [&] {
         fs::remove(logs() / "App.lastbuildstate");
         fs::create_directories(logs() / "App.lastbuildstate");
       },
       false},
      {"a build state without a name",
       [&] { fs::rename(logs() / "App.lastbuildstate", logs() / ".lastbuildstate"); }, false},
      {"the logs a file",
       [&] {
         fs::remove_all(logs());
         writeFile(logs(), "x");
       },
       false},
      {"a source file at its top", [&] { writeFile(folder() / "main.cpp", "int main;"); }, false},
      {"a document at its top", [&] { writeFile(folder() / "plan.docx", "PK"); }, false},
      {"what the linker and the compiler write",
       [&] {
         for (const char* name :
              {"App.exe", "App.ilk", "App.pdb", "App.iobj", "App.ipdb", "App.lib", "App.exp",
               "msado15.tlh", "msado15.tli", "App.vcxproj.FileListAbsolute.txt", "App.res"}) {
           writeFile(folder() / name, "x");
         }
       },
       true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove_all(base_ / "x64");
    writeMSBuildOutput(folder(), "App");
    row.make();
    EXPECT_EQ(prove().has_value(), row.proven);
  }
  // A proof names no sources, so the folder never stands alone.
  ASSERT_TRUE(prove());
  EXPECT_FALSE(prove()->sourceExists);
  EXPECT_FALSE(prove("*.log", "App.tlog"));
  EXPECT_FALSE(prove(msbuildLogFolders, "Other.tlog"));
}

TEST_F(MSBuildOutputTest, LogsBehindALinkProveNothing) {
  writeMSBuildOutput(folder(), "App");
  fs::rename(logs(), base_ / "kept.tlog");
  ASSERT_EQ(links_.symlink(base_ / "kept.tlog", logs(), true), "");
  EXPECT_FALSE(prove());
}

}  // namespace
}  // namespace dravik::test
