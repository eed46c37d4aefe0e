// A folder on which a file system is mounted counts as a link: the walk neither
// lists nor counts it, as Windows treats a mount point.
#include <sys/mount.h>

#include <filesystem>
#include <string>

#include "support/mount_linux.h"
#include "support/walk_fixture.h"

namespace dravik::test {
namespace {

using MountWalkTest = WalkFixture;

TEST_F(MountWalkTest, MountPointsAreCountedLikeLinks) {
  file("own", 3);
  file("source/data", 100);
  folder("tmpfs-here");
  folder("bound-here");
  Mounted tmpfs("none", at("tmpfs-here"), "tmpfs", 0);
  if (!tmpfs.ok()) GTEST_SKIP() << "mounting needs a privilege this run lacks: " << tmpfs.error();
  writeFile(at("tmpfs-here") / "inside", std::string(50, 'x'));
  // A bind mount stays on the same device; only the mount-root flag tells.
  Mounted bound(at("source").string(), at("bound-here"), nullptr, MS_BIND);
  ASSERT_TRUE(bound.ok()) << bound.error();

  const WalkResult result = walk();
  EXPECT_EQ(result.bytes, 103);
  EXPECT_EQ(result_.links, 2);
  EXPECT_EQ(result_.skipped, 2);
  EXPECT_FALSE(result.complete);
}

}  // namespace
}  // namespace dravik::test
