// A low open-file limit costs the walk time, never a folder.
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>

#include "support/walk_fixture.h"

namespace dravik::test {
namespace {

namespace fs = std::filesystem;

size_t openFiles() {
  size_t count = 0;
  for (const auto& unused : fs::directory_iterator("/proc/self/fd")) {
    (void)unused;
    ++count;
  }
  return count;
}

// Sets the soft open-file limit for the life of the object.
class SoftFileLimit {
 public:
  explicit SoftFileLimit(rlim_t soft) {
    getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit lowered = saved_;
    lowered.rlim_cur = soft;
    ok_ = setrlimit(RLIMIT_NOFILE, &lowered) == 0;
  }
  ~SoftFileLimit() { setrlimit(RLIMIT_NOFILE, &saved_); }
  bool ok() const { return ok_; }

 private:
  rlimit saved_{};
  bool ok_ = false;
};

// How many folders below `root` this process holds open.
size_t foldersOpenBelow(const fs::path& root) {
  const std::string prefix = root.string() + "/";
  size_t count = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code failure;
    const fs::path target = fs::read_symlink(entry.path(), failure);
    if (!failure && target.string().starts_with(prefix)) ++count;
  }
  return count;
}

class WalkLimitTest : public WalkFixture {
 protected:
  std::string walkWith(size_t threads, size_t maxOpenFolders = 0) {
    options_.threads = threads;
    options_.maxOpenFolders = maxOpenFolders;
    return describeWalk(walk());
  }
};

TEST_F(WalkLimitTest, FoldersOpenBeyondTheLimitAreClosedAndOpenedAgain) {
  // Every level holds the next level between two siblings, one made before it
  // and one after, so whether a file system lists in creation order, in
  // reverse or by hash, most levels keep a sibling waiting with their folder
  // open while the walk goes down: far more than the limit below allows.
  int64_t bytes = 0;
  fs::path chain;
  for (int level = 0; level < 300; ++level) {
    const std::string number = std::to_string(level);
    file(chain / ("a" + number) / "g", 2);
    file(chain / "d" / "f", 1);
    file(chain / ("s" + number) / "g", 2);
    chain /= "d";
    bytes += 5;
  }
  know("d/d/d/d");
  const std::string unlimited = walkWith(1);
  ASSERT_NE(unlimited.find("bytes " + std::to_string(bytes) + " complete, skipped 0"),
            std::string::npos)
      << unlimited;

  // With its own budget the walk stays under the limit; allowed more folders
  // than the limit lets it open, it meets "too many open files" and must close
  // some of its own and try again.
  for (const size_t budget : {0, 1000}) {
    for (const size_t threads : {1, 2, 8}) {
      SoftFileLimit limit(openFiles() + 24);
      ASSERT_TRUE(limit.ok());
      EXPECT_EQ(walkWith(threads, budget), unlimited)
          << threads << " threads, "
          << (budget == 0 ? "its own budget" : "budget beyond the limit");
    }
  }
}

TEST_F(WalkLimitTest, NoMoreFoldersThanTheBudgetAreOpenAtOnce) {
  // Two heads below the scan folder, each over a chain whose every level holds
  // the next between two siblings, all named by their level, so that whatever
  // order the file system lists in, most levels wait on the stack with their
  // folder open. The second
  // head walked is the scan folder's last subfolder: once it is open, the
  // bottom of the stack is its own, and it must close for the budget like any
  // other folder there.
  constexpr int levels = 20;
  int64_t bytes = 0;
  for (const std::string head : {"a", "b"}) {
    fs::path chain = head;
    for (int level = 0; level < levels; ++level) {
      const std::string number = std::to_string(level);
      file(chain / ("a" + number) / "f", 1);
      folder(chain / ("d" + number));
      file(chain / ("s" + number) / "f", 1);
      chain /= "d" + number;
      bytes += 2;
    }
  }
  for (const size_t budget : {2, 3, 5}) {
    options_.threads = 1;
    options_.maxOpenFolders = budget;
    size_t most = 0;
    options_.onListing = [&](const std::string&, platform::Listing&) {
      most = std::max(most, foldersOpenBelow(rootPath()));
    };
    const WalkResult& result = walk();
    EXPECT_EQ(result.bytes, bytes) << "budget " << budget;
    EXPECT_TRUE(result.complete) << "budget " << budget;
    EXPECT_LE(most, budget) << "budget " << budget;
    EXPECT_GE(most, 2u) << "budget " << budget;
  }
}

}  // namespace
}  // namespace dravik::test
