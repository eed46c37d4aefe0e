// A low open-file limit costs the walk time, never a folder.
#include <sys/resource.h>

#include <filesystem>
#include <string>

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

}  // namespace
}  // namespace dravik::test
