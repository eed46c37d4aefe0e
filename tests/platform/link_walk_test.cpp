// The element-by-element link resolution through its operations, with a made-up
// file system, so junctions and mount points are exercised on every host.
#include "platform/link_walk.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "base/lexical_path.h"

namespace dravik::platform::detail {
namespace {

// "/a/b" on this host: a path on drive C: on Windows.
std::string native(const std::string& slashed) {
  const std::string path = paths::fromSlash(slashed);
  return paths::nativeStyle == paths::PathStyle::windows ? "C:" + path : path;
}

// Folders, junctions (or mounted volumes) and symbolic links; anything else is missing.
struct FakeTree {
  std::map<std::string, Entry> entries;
  std::map<std::string, std::string> links;
  std::vector<std::string> inspected;

  LinkWalkOps ops() {
    LinkWalkOps ops;
    ops.inspect = [this](const std::string& path) -> Result<Entry> {
      inspected.push_back(path);
      const auto found = entries.find(path);
      if (found == entries.end()) return fail(Error(path + ": missing", ErrorKind::notFound));
      return found->second;
    };
    ops.readLink = [this](const std::string& path) -> Result<std::string> {
      return links.at(path);
    };
    ops.tooManyLinks = [](const std::string& path) { return Error(path + ": too many links"); };
    ops.notDirectory = [](const std::string& path) { return Error(path + ": not a folder"); };
    return ops;
  }
};

TEST(LinkWalk, JunctionsStayWhenLastAndAreNeverPassedThrough) {
  FakeTree tree;
  const auto add = [&](const std::string& path, EntryKind kind, std::string name = "") {
    tree.entries[native(path)] = Entry{kind, std::move(name)};
  };
  add("/top", EntryKind::directory);
  add("/top/junction", EntryKind::otherLink);
  add("/top/JUNCTION", EntryKind::otherLink, "Junction");  // stored in another case
  add("/top/sub", EntryKind::directory);
  add("/top/to-junction", EntryKind::symlink);
  tree.links[native("/top/to-junction")] = paths::fromSlash("junction");
  add("/top/sub/up-to-junction", EntryKind::symlink);
  tree.links[native("/top/sub/up-to-junction")] = native("/top/junction");

  struct Row {
    std::string path;
    std::string resolved;  // empty: refused as a link
  };
  const std::vector<Row> rows = {
      {"/top/junction", "/top/junction"},
      {"/top/junction/", "/top/junction"},
      {"/top/JUNCTION", "/top/Junction"},
      {"/top/to-junction", "/top/junction"},
      {"/top/sub/up-to-junction", "/top/junction"},
      {"/top/junction/inside", ""},
      {"/top/junction/..", ""},
      {"/top/JUNCTION/inside", ""},
      {"/top/to-junction/inside", ""},
      {"/top/sub/up-to-junction/inside/deeper", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    tree.inspected.clear();
    const Result<std::string> resolved = walkLinks(native(row.path), tree.ops());
    if (!row.resolved.empty()) {
      ASSERT_TRUE(resolved) << resolved.error().message();
      EXPECT_EQ(*resolved, native(row.resolved));
      continue;
    }
    ASSERT_FALSE(resolved) << *resolved;
    EXPECT_TRUE(resolved.error().is(ErrorKind::link)) << resolved.error().message();
    EXPECT_EQ(resolved.error().message(),
              "path crosses a symbolic link, junction, or mounted volume");
    // Nothing beyond the junction was looked at.
    for (const std::string& path : tree.inspected) {
      EXPECT_EQ(path.find("inside"), std::string::npos) << path;
    }
  }
}

}  // namespace
}  // namespace dravik::platform::detail
