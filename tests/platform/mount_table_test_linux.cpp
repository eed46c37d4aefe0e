// Reading the mount table as the Trash mover and the mount check use it.
#include "platform/mount_table.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/handle.h"
#include "support/mount_linux.h"
#include "support/temp_dir.h"

namespace dravik::platform {
namespace {

TEST(MountTableTest, MountPointsAreReadWithTheirEscapesUndone) {
  const std::string text =
      "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
      "31 22 0:27 / /home/ann/my\\040disk\\011x\\134y rw - tmpfs tmpfs rw\n"
      "bad line\n"
      "40 22 0:30 /sub /mnt/bind\\0 rw - ext4 /dev/sdb1 rw\n"
      "41 22 0:31 / relative rw - tmpfs tmpfs rw\n"
      "42 22 0:32 / /last rw - tmpfs tmpfs rw";
  const std::vector<Mount> mounts = parseMountInfo(text);
  ASSERT_EQ(mounts.size(), 4u);
  EXPECT_EQ(mounts[0].id, 22u);
  EXPECT_EQ(mounts[0].mountPoint, "/");
  EXPECT_EQ(mounts[1].id, 31u);
  EXPECT_EQ(mounts[1].mountPoint, "/home/ann/my disk\tx\\y");
  EXPECT_EQ(mounts[2].mountPoint, "/mnt/bind\\0");  // too short to be an escape
  EXPECT_EQ(mounts[3].id, 42u);
  EXPECT_EQ(mounts[3].mountPoint, "/last");
}

TEST(MountTableTest, TheSystemTableHoldsTheRootAndAnOpenFolderHasItsPath) {
  const auto mounts = readMountTable();
  ASSERT_TRUE(mounts.has_value()) << mounts.error().message();
  EXPECT_TRUE(std::any_of(mounts->begin(), mounts->end(),
                          [](const Mount& m) { return m.mountPoint == "/"; }));

  const test::TempDir dir;
  std::filesystem::create_directories(dir / "a b");
  const int fd = ::open((dir / "a b").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  std::filesystem::rename(dir / "a b", dir / "moved");
  const auto path = openFolderPath(fd);
  ::close(fd);
  ASSERT_TRUE(path.has_value()) << path.error().message();
  EXPECT_EQ(*path, std::filesystem::canonical(dir / "moved").string());
}

TEST(MountTableTest, AFolderDeeperThanThePathLimitHasItsPathToo) {
  // The system names an open folder in one page at most; 3,000 levels make a
  // path of over 6,000 bytes. Inside a mounted file system the climb passes
  // its root, whose name its parent does not list under the root's inode.
  constexpr int levels = 3000;
  for (const bool mounted : {false, true}) {
    SCOPED_TRACE(mounted ? "inside a mounted file system" : "on one file system");
    const test::TempDir dir;
    const std::filesystem::path top = dir / "mnt";
    std::filesystem::create_directories(top);
    std::optional<test::Mounted> tmpfs;
    if (mounted) {
      tmpfs.emplace("tmpfs", top, "tmpfs", 0, "size=16m");
      // The row on one file system has passed by now.
      if (!tmpfs->ok()) GTEST_SKIP() << "no file system could be mounted: " << tmpfs->error();
    }
    // Made and opened one level at a time, so no call gets a long path.
    OwnedHandle folder(::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(folder.valid());
    std::string expected = std::filesystem::canonical(top).string();
    for (int level = 0; level < levels; ++level) {
      ASSERT_EQ(mkdirat(folder.get(), "d", 0700), 0);
      folder = OwnedHandle(openat(folder.get(), "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      ASSERT_TRUE(folder.valid());
      expected += "/d";
    }
    const auto path = openFolderPath(folder.get());
    ASSERT_TRUE(path.has_value()) << path.error().message();
    EXPECT_EQ(*path, expected);
    // The chain is taken apart from the bottom, through the open folders.
    for (int level = 0; level < levels; ++level) {
      OwnedHandle parent(openat(folder.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      ASSERT_TRUE(parent.valid());
      ASSERT_EQ(unlinkat(parent.get(), "d", AT_REMOVEDIR), 0);
      folder = std::move(parent);
    }
  }
}

}  // namespace
}  // namespace dravik::platform
