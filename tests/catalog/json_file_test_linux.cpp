// The atomic write on a file system that runs out of room: a tiny tmpfs, which
// only a privileged run may mount.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "catalog/json_file.h"
#include "support/mount_linux.h"
#include "support/temp_dir.h"

namespace dravik {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> names(const fs::path& dir) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(dir)) {
    found.push_back(entry.path().filename().string());
  }
  return found;
}

Status writeValue(const fs::path& dir, size_t bytes) {
  return writeJsonAtomically(dir.string(), "state.json", [bytes](JsonWriter& out) {
    out.beginObject();
    out.key("v");
    out.string(std::string(bytes, 'v'));
    out.endObject();
    return Status();
  });
}

TEST(WriteJsonAtomicallyOnAFullDisk, FailuresOfTheTemporaryFileLeaveTheOldFile) {
  struct Case {
    std::string name;
    std::string options;  // of the tmpfs
    size_t bytes;         // of the value
    std::string what;     // the failed step
    bool roomAfterwards;  // whether a small value fits once the failure is over
  };
  const std::vector<Case> cases = {
      // The folder and the old file take the only two inodes.
      {"no inode for the temporary file", "size=1m,nr_inodes=2", 10, "open", false},
      {"no room for the value", "size=64k", 1 << 20, "write", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir t;
    const fs::path disk = t / "disk";
    test::Mounted tmpfs("none", disk, "tmpfs", 0, c.options);
    if (!tmpfs.ok()) {
      GTEST_SKIP() << "mounting a tmpfs needs a privilege this run lacks: " << tmpfs.error();
    }
    test::writeFile(disk / "state.json", "old\n");

    const Status failed = writeValue(disk, c.bytes);
    ASSERT_FALSE(failed);
    const std::string& message = failed.error().message();
    EXPECT_TRUE(message.starts_with(c.what + " " + (disk / ".dravik-").string())) << message;
    EXPECT_TRUE(message.ends_with(".json: no space left on device")) << message;
    EXPECT_EQ(test::readFile(disk / "state.json"), "old\n");
    EXPECT_EQ(names(disk), std::vector<std::string>{"state.json"});

    // The partly written temporary file gave its room back.
    EXPECT_EQ(writeValue(disk, 10).has_value(), c.roomAfterwards);
  }
}

}  // namespace
}  // namespace dravik
