// The clean with the real Trash mover, the tree changed at the very moment the
// mover takes over: it moves the item from the folder it holds, never by a
// path looked up again.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/clean.h"
#include "paths/user_paths.h"
#include "platform/fs.h"
#include "support/links.h"
#include "support/temp_dir.h"
#include "trash/trash.h"

namespace dravik {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::TempDir;
using test::writeFile;

FileInfo remember(const fs::path& path) {
  auto info = platform::statOpened(path.string());
  EXPECT_TRUE(info.has_value()) << path;
  return info ? *info : FileInfo{};
}

TEST(CleanTrashTest, TheMoveTakesTheItemFromTheHeldFolderWhenItsPathLeadsElsewhere) {
  TempDir root;
  const fs::path home = root / "home";
  const fs::path target = home / ".npm/_cacache";
  writeFile(target / "entry", "inside");
  writeFile(root / "outside/_cacache/entry", "outside");
  const std::string trash = (home / ".local/share/Trash").string();
  std::optional<CleanPlan> lastScan =
      CleanPlan{"scan-1",
                home.string(),
                remember(home),
                {{"npm", {{{"_cacache", target.string(), 1}, remember(target), true}}}}};

  // Once the target is re-checked and its parent held, the parent's path
  // leads outside the scan folder to an item of the same name.
  test::Links links;
  const Mover mover = [&](const ReviewedTarget& reviewed) {
    fs::rename(home / ".npm", home / ".npm-held");
    EXPECT_EQ(links.symlink(root / "outside", home / ".npm", true), "");
    return moveToTrash(reviewed, trash);
  };
  const auto result =
      cleanLastScan(lastScan, CleanRequest{"scan-1", std::vector<std::string>{"npm"}}, mover);

  ASSERT_TRUE(result.has_value()) << result.error().message();
  EXPECT_EQ(result->moved, 1);
  EXPECT_TRUE(result->failed.empty()) << result->failed[0].error;
  EXPECT_EQ(readFile(root / "outside/_cacache/entry"), "outside");
  EXPECT_FALSE(fs::exists(home / ".npm-held/_cacache"));
  EXPECT_EQ(readFile(home / ".local/share/Trash/files/_cacache/entry"), "inside");
}

}  // namespace
}  // namespace dravik
