// The clean with the real Trash mover, the tree changed at the very moment the
// mover takes over: it moves the item from the folder it holds, never by a
// path looked up again.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/clean.h"
#include "platform/held_path.h"
#include "support/links.h"
#include "support/opened_status.h"
#include "support/temp_dir.h"
#include "trash/trash.h"
#include "trash/trash_linux.h"

namespace dravik {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::TempDir;
using test::writeFile;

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
                test::openedStatus(home),
                {{"npm", {{{"_cacache", target.string(), 1}, test::openedStatus(target), true}}}}};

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

TEST(CleanTrashTest, AnItemSwappedInJustBeforeTheRenameGoesBackAndIsNotCountedAsMoved) {
  TempDir root;
  writeFile(root / "cache/entry", "checked");
  const fs::path trash = root / "data/Trash";
  auto held = platform::HeldPath::open(root.str());
  ASSERT_TRUE(held.has_value()) << held.error().message();
  const auto checked = held->entryStatus("cache");
  ASSERT_TRUE(checked.has_value()) << checked.error().message();

  // Everything is checked and the Trash is ready: now another folder takes
  // the name, and the rename takes that one.
  bool swapped = false;
  const Status status = moveToTrash(
      ReviewedTarget{*held, "cache", (root / "cache").string(), *checked}, trash.string(), [&] {
        if (swapped) return;
        swapped = true;
        fs::rename(root / "cache", root / "cache-elsewhere");
        writeFile(root / "cache/entry", "swapped in");
      });

  ASSERT_TRUE(swapped);
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error().message(), "the folder or file changed while it was moved to the Trash");
  EXPECT_EQ(readFile(root / "cache/entry"), "swapped in");
  EXPECT_EQ(readFile(root / "cache-elsewhere/entry"), "checked");
  EXPECT_TRUE(fs::is_empty(trash / "files"));
  EXPECT_TRUE(fs::is_empty(trash / "info"));
}

TEST(CleanTrashTest, AHomeTrashThatIsNotAnAbsolutePathTakesNothing) {
  // Without an absolute home Trash the writer would make one relative to
  // wherever the engine runs.
  TempDir root;
  writeFile(root / "old.log", "log lines");
  auto held = platform::HeldPath::open(root.str());
  ASSERT_TRUE(held.has_value()) << held.error().message();
  const auto checked = held->entryStatus("old.log");
  ASSERT_TRUE(checked.has_value()) << checked.error().message();

  for (const std::string homeTrash : {"", "relative-data/Trash"}) {
    const Status status = moveToTrash(
        ReviewedTarget{*held, "old.log", (root / "old.log").string(), *checked}, homeTrash);
    ASSERT_FALSE(status.has_value()) << homeTrash;
    EXPECT_EQ(status.error().message(), "move to Trash: the home Trash folder is unknown");
    EXPECT_EQ(readFile(root / "old.log"), "log lines");
  }
  EXPECT_FALSE(fs::exists("relative-data"));
}

}  // namespace
}  // namespace dravik
