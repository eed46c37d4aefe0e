// A scan folder that is itself a mount point: a separate volume, or a home that
// is a file system of its own. It is scanned and cleaned like any folder, while
// mount points below it keep counting as links.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "catalog/catalog_store.h"
#include "engine/engine.h"
#include "paths/path_rules.h"
#include "paths/user_paths.h"
#include "platform/fs.h"
#include "support/temp_dir.h"

namespace dravik::test {
namespace {

namespace fs = std::filesystem;

// A tmpfs on `target`, unmounted on every path.
class Tmpfs {
 public:
  explicit Tmpfs(const fs::path& target) : target_(target) {
    fs::create_directories(target);
    ok_ = ::mount("none", target.c_str(), "tmpfs", 0, nullptr) == 0;
    if (!ok_) error_ = std::strerror(errno);
  }
  ~Tmpfs() {
    if (ok_) ::umount2(target_.c_str(), MNT_DETACH);
  }
  bool ok() const { return ok_; }
  const std::string& error() const { return error_; }

 private:
  fs::path target_;
  bool ok_ = false;
  std::string error_;
};

TEST(MountRoot, AMountedVolumeIsScannedAndCleanedAsTheScanFolder) {
  TempDir t;
  const fs::path volume = t / "volume";
  Tmpfs mounted(volume);
  if (!mounted.ok()) GTEST_SKIP() << "mounting a tmpfs needs root: " << mounted.error();
  writeFile(volume / "cache" / "x", std::string(7, 'x'));
  writeFile(volume / "own", std::string(3, 'x'));
  Tmpfs inner(volume / "inner");
  ASSERT_TRUE(inner.ok()) << inner.error();
  writeFile(volume / "inner" / "y", std::string(50, 'x'));

  const Result<FileInfo> raw = platform::statNoFollow(volume.string());
  ASSERT_TRUE(raw) << raw.error().message();
  EXPECT_TRUE(isLink(*raw)) << "a mount point still reads as a link by itself";

  const Result<ScanFolder> root = scanRoot(volume.string(), t.str());
  ASSERT_TRUE(root) << root.error().message();
  EXPECT_EQ(root->path, volume.string());
  EXPECT_TRUE(root->info.isDir);
  EXPECT_FALSE(isLink(root->info));
  const Result<FileInfo> cache = physicalPath(volume.string(), (volume / "cache").string());
  EXPECT_TRUE(cache) << cache.error().message();
  EXPECT_FALSE(physicalPath(volume.string(), (volume / "inner" / "y").string()));

  // The volume is the user's home, as a home of its own mount is.
  PlatformPaths folders(Platform::gnuLinux);
  folders.home = volume.string();
  folders.roots["home"] = volume.string();
  folders.state = (t / "state").string();
  auto catalog = std::make_unique<CatalogStore>();
  catalog->platform = Platform::gnuLinux;
  // Not due for a check, so the engine reads only the tree.
  catalog->checked = std::chrono::system_clock::now();
  CatalogRule rule;
  rule.id = "volume-cache";
  rule.category = Category::packages;
  rule.safety = Safety::safe;
  rule.desktop[Platform::gnuLinux] = {RulePath{"home", "cache", false}};
  catalog->current.locations = {rule};
  catalog->bundled.locations = {rule};
  std::vector<std::string> trashed;
  Engine engine(folders, std::move(catalog), [&](const ReviewedTarget& target) -> Status {
    trashed.push_back(target.path);
    return {};
  });

  Context ctx;
  const Result<ActionResult> scanned = engine.handle(ctx, ScanRequest{});
  ASSERT_TRUE(scanned) << scanned.error().message();
  const ScanResult* scan = std::get_if<ScanResult>(&*scanned);
  ASSERT_NE(scan, nullptr);
  EXPECT_EQ(scan->root.name, "Home");
  EXPECT_EQ(scan->scannedBytes, 10) << "the inner mount is not counted";
  EXPECT_EQ(scan->links, 1);
  EXPECT_EQ(scan->skipped, 1);
  ASSERT_EQ(scan->items.size(), 1u);
  EXPECT_TRUE(scan->items[0].cleanable);

  const Result<ActionResult> cleaned =
      engine.handle(ctx, CleanRequest{scan->scanId, std::vector<std::string>{"volume-cache"}});
  ASSERT_TRUE(cleaned) << cleaned.error().message();
  const CleanupResult* clean = std::get_if<CleanupResult>(&*cleaned);
  ASSERT_NE(clean, nullptr);
  EXPECT_EQ(clean->moved, 1);
  EXPECT_TRUE(clean->failed.empty()) << clean->failed[0].error;
  EXPECT_EQ(trashed, std::vector<std::string>{(volume / "cache").string()});
}

}  // namespace
}  // namespace dravik::test
