// A Trash whose records cannot be read is still a Trash.
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "scan/trash_layout.h"
#include "support/temp_dir.h"

namespace dravik::test {
namespace {

namespace fs = std::filesystem;

TEST(TrashLayoutPosixTest, RecordsThatCannotBeOpenedCountAsRecords) {
  const TempDir dir;
  writeFile(dir / "files" / "app" / "x", "x");
  fs::create_directories(dir / "info");  // its records unknown: no handle is left to read them
  auto folder = platform::Directory::open(dir.str());
  ASSERT_TRUE(folder) << folder.error().message();
  platform::Listing listing;
  ASSERT_TRUE(folder->list(listing));
  EXPECT_FALSE(hasTrashLayout(*folder, listing));

  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  // The lowest free descriptor is what the next open would take.
  const int lowest = dup(0);
  ASSERT_GE(lowest, 0);
  close(lowest);
  rlimit none = saved;
  none.rlim_cur = static_cast<rlim_t>(lowest);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
  const bool trash = hasTrashLayout(*folder, listing);
  setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_TRUE(trash);
}

}  // namespace
}  // namespace dravik::test
