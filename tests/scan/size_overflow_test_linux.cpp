// Sparse files make byte counts that no disk holds: three files of 2^62 bytes
// already pass the signed 64-bit range. Every sum stays at its largest value.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>

#include "catalog/catalog_store.h"
#include "scan/scan_driver.h"

namespace dravik::test {
namespace {

namespace fs = std::filesystem;

constexpr int64_t huge = int64_t{1} << 62;
constexpr int64_t largest = std::numeric_limits<int64_t>::max();

// A folder on tmpfs, whose files may be as large as 2^63 - 1 bytes.
class SparseHome : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = "/dev/shm/dravik-sparse-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
      GTEST_SKIP() << "no tmpfs at /dev/shm: " << std::strerror(errno);
    }
    home_ = fs::canonical(pattern);
  }
  void TearDown() override {
    std::error_code ignored;
    if (!home_.empty()) fs::remove_all(home_, ignored);
  }
  // False when the file system refuses a file that large.
  bool sparse(const std::string& relative, int64_t bytes) {
    const fs::path file = home_ / relative;
    fs::create_directories(file.parent_path());
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const bool sized = ::ftruncate(fd, bytes) == 0;
    ::close(fd);
    return sized;
  }

  fs::path home_;
};

TEST_F(SparseHome, SumsStayAtTheLargestSize) {
  bool made = true;
  for (const char* name : {"a/1", "a/2", "a/3", "b/1"}) made = made && sparse(name, huge);
  if (!made)
    GTEST_SKIP() << "the file system refuses files of 2^62 bytes: " << std::strerror(errno);

  PlatformPaths folders(Platform::gnuLinux);
  folders.home = home_.string();
  folders.roots["home"] = home_.string();
  folders.state = (home_ / "state").string();
  CatalogStore catalog;
  catalog.platform = Platform::gnuLinux;
  CatalogRule cache;
  cache.id = "huge-cache";
  cache.category = Category::packages;
  cache.safety = Safety::safe;
  cache.desktop[Platform::gnuLinux] = {RulePath{"home", "a", false}, RulePath{"home", "b", false}};
  catalog.current.locations = {cache};
  catalog.bundled.locations = {cache};

  Context ctx;
  const Result<FinishedScan> scanned = scanFolder(ctx, "", catalog, folders);
  ASSERT_TRUE(scanned) << scanned.error().message();
  const ScanResult* result = &scanned->result;
  EXPECT_EQ(result->scannedBytes, largest);
  EXPECT_EQ(result->root.bytes, largest);
  ASSERT_EQ(result->items.size(), 1u);
  const Item& item = result->items[0];
  EXPECT_EQ(item.id, "huge-cache");
  EXPECT_EQ(item.bytes, largest);
  ASSERT_EQ(item.entries.size(), 2u);
  EXPECT_EQ(item.entries[0].bytes, largest);
  EXPECT_EQ(item.entries[1].bytes, huge);
  EXPECT_TRUE(item.cleanable);
}

}  // namespace
}  // namespace dravik::test
