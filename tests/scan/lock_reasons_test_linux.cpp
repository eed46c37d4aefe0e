// Why a measured location cannot be moved: the first thing inside it, in byte
// order of paths, that the walk did not read, with that thing's path, for
// every number of threads.
#include <sys/mount.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "catalog/catalog_store.h"
#include "domain/record_names.h"
#include "paths/user_paths.h"
#include "scan/scan_driver.h"
#include "support/mount_linux.h"
#include "support/temp_dir.h"
#include "support/walk_fixture.h"

namespace dravik::test {
namespace {

namespace fs = std::filesystem;

using LockReasonsTest = WalkFixture;

TEST_F(LockReasonsTest, EachLockedLocationSaysWhyAndWhere) {
  struct Row {
    std::string location;
    LockReason reason;
    std::string path;  // relative to the scan folder
  };
  std::vector<Row> rows;
  file("unreadable/ok", 1);
  file("unreadable/sub/gone/x", 5);
  rows.push_back({"unreadable", LockReason::unreadable, "unreadable/sub/gone"});
  file("no-status/ok", 1);
  file("no-status/odd", 1);
  rows.push_back({"no-status", LockReason::unreadable, "no-status/odd"});
  file("private/ok", 1);
  file("private/.git/HEAD", 1);
  rows.push_back({"private", LockReason::privateFolder, "private/.git"});
  file("link/ok", 1);
  ASSERT_TRUE(makeSymlink(dir_ / "outside", at("link/b-out"), true));
  ASSERT_TRUE(makeSymlink(at("link"), at("link/a-inside"), true));
  rows.push_back({"link", LockReason::linkOutside, "link/b-out"});
  file("swapped/ok", 1);
  file("swapped/now-a-link/x", 1);
  rows.push_back({"swapped", LockReason::mountPoint, "swapped/now-a-link"});
  file("cloud/ok", 1);
  file("cloud/placeholder", 100);
  rows.push_back({"cloud", LockReason::cloudFile, "cloud/placeholder"});
  file("excluded/ok", 1);
  file("excluded/left-out/x", 1);
  input_.excluded.insert(pathKey(at("excluded/left-out").string()));
  rows.push_back({"excluded", LockReason::excluded, "excluded/left-out"});
  // Several things unread: the first path in byte order is named.
  file("several/ok", 1);
  file("several/z/.git/HEAD", 1);
  file("several/b/.ssh/x", 1);
  file("several/y/.aws/x", 1);
  rows.push_back({"several", LockReason::privateFolder, "several/b/.ssh"});
  fs::create_directories(dir_ / "outside");

  options_.onFolder = [&](const std::string& path) {
    if (path == at("unreadable/sub/gone").string()) {
      fs::remove_all(path);
      writeFile(path, "now a file");
    }
    if (path == at("swapped/now-a-link").string()) {
      fs::remove_all(path);
      fs::create_directory_symlink(dir_ / "outside", path);
    }
  };
  options_.onListing = [&](const std::string& path, platform::Listing& listing) {
    for (platform::DirEntry& entry : listing.entries) {
      if (path == at("no-status").string() && listing.name(entry) == "odd") {
        entry.type = platform::EntryType::unknown;
      }
      if (path == at("cloud").string() && listing.name(entry) == "placeholder") {
        entry.type = platform::EntryType::cloud;
      }
    }
  };
  std::string first;
  for (const size_t threads : {1, 2, 8}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    // The swapped folder is a folder again for each walk.
    fs::remove_all(at("swapped/now-a-link"));
    file("swapped/now-a-link/x", 1);
    fs::remove_all(at("unreadable/sub/gone"));
    file("unreadable/sub/gone/x", 5);
    for (const Row& row : rows) know(row.location);
    options_.threads = threads;
    walk();
    for (const Row& row : rows) {
      const MeasuredTarget* target = measured(row.location);
      ASSERT_NE(target, nullptr) << row.location;
      EXPECT_FALSE(target->safe) << row.location;
      ASSERT_TRUE(target->locked) << row.location;
      EXPECT_EQ(nameIn(lockReasonNames, *target->locked), nameIn(lockReasonNames, row.reason))
          << row.location;
      EXPECT_EQ(target->lockedPath, at(row.path).string()) << row.location;
    }
  }
}

// A folder on which another volume is mounted, found when it is opened.
TEST_F(LockReasonsTest, AMountPointInsideALocationIsNamed) {
  file("cache/own", 3);
  folder("cache/mounted");
  Mounted tmpfs("none", at("cache/mounted"), "tmpfs", 0);
  if (!tmpfs.ok()) GTEST_SKIP() << "mounting needs a privilege this run lacks: " << tmpfs.error();
  know("cache");
  walk();
  const MeasuredTarget* cache = measured("cache");
  ASSERT_NE(cache, nullptr);
  ASSERT_TRUE(cache->locked);
  EXPECT_EQ(*cache->locked, LockReason::mountPoint);
  EXPECT_EQ(cache->lockedPath, at("cache/mounted").string());
}

// A location that holds another rule's is named with the one it holds, and
// the item carries it as "lockedBy".
TEST(LockedItems, ALocationHoldingAnotherNamesIt) {
  TempDir home;
  writeFile(home.path() / "tools" / "own", "abc");
  writeFile(home.path() / "tools" / "pip" / "wheel", "defg");
  writeFile(home.path() / "tools" / "go-build" / "x", "hi");
  PlatformPaths folders{nativePlatform()};
  folders.home = home.str();
  folders.roots["home"] = home.str();
  folders.state = (home.path() / "state").string();
  CatalogStore catalog;
  catalog.platform = folders.platform();
  const auto rule = [&](const std::string& id, const std::string& path) {
    CatalogRule made;
    made.id = id;
    made.title = id;
    made.category = Category::packages;
    made.safety = Safety::safe;
    made.desktop[catalog.platform] = {RulePath{"home", path, false}};
    return made;
  };
  catalog.current.locations = {rule("caches", "tools"), rule("pip", "tools/pip"),
                               rule("go", "tools/go-build")};
  catalog.bundled.locations = catalog.current.locations;
  Context ctx;
  const auto scanned = scanFolder(ctx, "", catalog, folders);
  ASSERT_TRUE(scanned) << scanned.error().message();
  std::optional<LockedBy> locked;
  for (const Item& item : scanned->result.items) {
    if (item.id == "caches") {
      locked = item.lockedBy;
    } else {
      EXPECT_FALSE(item.lockedBy) << item.id;
    }
  }
  ASSERT_TRUE(locked);
  EXPECT_EQ(locked->reason, LockReason::holdsItems);
  EXPECT_EQ(locked->path, (home.path() / "tools" / "go-build").string());
}

}  // namespace
}  // namespace dravik::test
