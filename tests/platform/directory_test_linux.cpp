// Listings on an overlay whose layers lie on different file systems: there the
// inode of a listing record is not the one an open reports; files read through
// a folder's handle.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/directory.h"
#include "support/mount_linux.h"
#include "support/temp_dir.h"

namespace dravik::platform {
namespace {

namespace fs = std::filesystem;

TEST(DirectoryOnAnOverlay, FoldersOpenWhenTheListingNumbersDiffer) {
  test::TempDir t;
  test::Mounted lower("none", t / "lower", "tmpfs", 0);
  if (!lower.ok()) GTEST_SKIP() << "mounting needs a privilege this run lacks: " << lower.error();
  fs::create_directories(t / "lower" / "old" / "inner");
  fs::create_directories(t / "upper");
  fs::create_directories(t / "work");
  test::Mounted overlay("overlay", t / "merged", "overlay", 0,
                        "lowerdir=" + (t / "lower").string() + ",upperdir=" +
                            (t / "upper").string() + ",workdir=" + (t / "work").string());
  if (!overlay.ok()) GTEST_SKIP() << "no overlay file system here: " << overlay.error();
  fs::create_directories(t / "merged" / "new" / "inner");

  auto root = Directory::open((t / "merged").string());
  ASSERT_TRUE(root) << root.error().message();
  Listing listing;
  ASSERT_TRUE(root->list(listing));
  ASSERT_EQ(listing.entries.size(), 2u);
  for (const DirEntry& entry : listing.entries) {
    const std::string name(listing.name(entry));
    SCOPED_TRACE(name);
    // Either no id, or the one the open reports.
    auto child = root->openChild(name, entry.id);
    ASSERT_TRUE(child) << child.error().message();
    if (entry.id != 0) {
      EXPECT_EQ(child->identity().index, entry.id);
    }
    Listing inner;
    ASSERT_TRUE(child->list(inner));
    ASSERT_EQ(inner.entries.size(), 1u);
    EXPECT_TRUE(child->openChild("inner", inner.entries[0].id));
  }
}

// A pipe in a file's place is neither waited on nor read as empty.
TEST(DirectoryReadFile, RefusesWhatIsNoRegularFile) {
  const test::TempDir dir;
  fs::create_directories(dir.path());
  ASSERT_EQ(mkfifo((dir / "CMakeCache.txt").c_str(), 0600), 0);
  auto folder = Directory::open(dir.str());
  ASSERT_TRUE(folder) << folder.error().message();
  EXPECT_FALSE(folder->readFile("CMakeCache.txt", 100));
}

}  // namespace
}  // namespace dravik::platform
