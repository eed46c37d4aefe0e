// Files with several names: each counts once in every folder that holds any
// of its names, and a measured location tells how much of it keeps names
// elsewhere. A pnpm-like tree: a store whose files are hard-linked into the
// node_modules of three projects.
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/walk_fixture.h"

namespace dravik::test {
namespace {

namespace fs = std::filesystem;

class HardLinksTest : public WalkFixture {
 protected:
  // A store of six files of distinct sizes; project i links the store's files
  // i to i + 2 into its node_modules, the way pnpm lays them out. One file is
  // linked twice inside one folder, and some files have a single name.
  void makeStore() {
    for (int i = 0; i < 6; ++i) file("store/files/" + std::to_string(i), storeSize(i));
    file("store/index.json", 7);
    for (int p = 0; p < 3; ++p) {
      const std::string project = "p" + std::to_string(p);
      file(project + "/package.json", 2);
      file(project + "/src/main.js", 11);
      for (int i = p; i < p + 3; ++i) {
        const std::string name = "pkg" + std::to_string(i);
        link("store/files/" + std::to_string(i),
             project + "/node_modules/.pnpm/" + name + "@1.0.0/node_modules/" + name + "/index.js");
      }
    }
    file("p0/node_modules/twice/a", 1000);
    link("p0/node_modules/twice/a", "p0/node_modules/twice/b");
    know("store");
  }

  static int64_t storeSize(int i) { return 10 << i; }

  void link(const std::string& existing, const std::string& name) {
    fs::create_directories(at(name).parent_path());
    fs::create_hard_link(at(existing), at(name));
  }

  const MeasuredTarget* artifact(const std::string& project) const {
    const auto found = result_.projects.find(pathKey(at(project).string()));
    if (found == result_.projects.end() || found->second.entries.size() != 1) return nullptr;
    return &found->second.entries[0];
  }
};

#ifndef _WIN32
// What `du -s --apparent-size` says of a folder, less the folders and links
// it also counts: the bytes of its files, each once.
int64_t duFiles(const fs::path& folder) {
  ChildProcess::Options options;
  options.args = {"-s", "--apparent-size", "-B1", folder.string()};
  const RunResult du = runProcess("/usr/bin/du", options, "");
  EXPECT_EQ(du.status, 0) << du.err;
  options.args = {folder.string(), "(", "-type", "d", "-o", "-type", "l", ")", "-printf", "%s\n"};
  const RunResult others = runProcess("/usr/bin/find", options, "");
  EXPECT_EQ(others.status, 0) << others.err;
  int64_t bytes = std::stoll(du.out);
  std::istringstream sizes(others.out);
  for (int64_t size = 0; sizes >> size;) bytes -= size;
  return bytes;
}

void expectDuSizes(const Node& node) {
  EXPECT_EQ(node.bytes, duFiles(node.path)) << node.path;
  for (const Node& child : node.children) expectDuSizes(child);
}
#endif

TEST_F(HardLinksTest, EachFileCountsOnceInEveryFolderAndTheSameForAnyThreadCount) {
  makeStore();
  std::string first;
  for (const size_t threads : {1, 2, 4, 16}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    reset();
    know("store");
    options_.threads = threads;
    const WalkResult result = walk();
    ASSERT_TRUE(result.node);
    const std::string described = describeWalk(result);
    if (first.empty()) first = described;
    EXPECT_EQ(described, first);

    // The store once, the single names, the file linked twice once.
    int64_t store = 0;
    for (int i = 0; i < 6; ++i) store += storeSize(i);
    EXPECT_EQ(result.bytes, store + 7 + int64_t{3} * (2 + 11) + 1000);
#ifndef _WIN32
    expectDuSizes(*result.node);
    EXPECT_EQ(result.bytes, duFiles(rootPath()));
#endif

    const MeasuredTarget* measuredStore = measured("store");
    ASSERT_NE(measuredStore, nullptr);
    EXPECT_EQ(measuredStore->entry.bytes, store + 7);
    // The last store file and the index have no other name.
    EXPECT_EQ(measuredStore->sharedBytes, store - storeSize(5));
    for (int p = 0; p < 3; ++p) {
      SCOPED_TRACE("p" + std::to_string(p));
      const MeasuredTarget* modules = artifact("p" + std::to_string(p));
      ASSERT_NE(modules, nullptr);
      int64_t linked = 0;
      for (int i = p; i < p + 3; ++i) linked += storeSize(i);
      EXPECT_EQ(modules->entry.bytes, linked + (p == 0 ? 1000 : 0));
      EXPECT_EQ(modules->sharedBytes, linked);
      EXPECT_TRUE(modules->safe);
    }
  }
}

// A known location that is one file tells, as a folder does, when the file
// keeps another name: moving it then frees nothing.
TEST_F(HardLinksTest, AKnownFileWithAnotherNameIsShared) {
  file("tools/archive.tgz", 400);
  link("tools/archive.tgz", "elsewhere/archive.tgz");
  file("tools/single.tgz", 90);
  know("tools/archive.tgz");
  know("tools/single.tgz");
  walk();
  const MeasuredTarget* linked = measured("tools/archive.tgz");
  ASSERT_NE(linked, nullptr);
  EXPECT_EQ(linked->entry.bytes, 400);
  EXPECT_EQ(linked->sharedBytes, 400);
  EXPECT_TRUE(linked->safe);
  const MeasuredTarget* single = measured("tools/single.tgz");
  ASSERT_NE(single, nullptr);
  EXPECT_EQ(single->entry.bytes, 90);
  EXPECT_EQ(single->sharedBytes, 0);
}

#ifndef _WIN32
// Linux tells how many names a file has, so a name outside the scan folder
// shows as shared too.
TEST_F(HardLinksTest, ANameOutsideTheScanFolderMakesTheFileShared) {
  file("p/package.json", 2);
  file("p/node_modules/own/index.js", 5);
  writeFile(dir_ / "outside" / "blob", std::string(300, 'x'));
  fs::create_directories(at("p/node_modules/ext"));
  fs::create_hard_link(dir_ / "outside" / "blob", at("p/node_modules/ext/blob"));

  const WalkResult result = walk();
  EXPECT_EQ(result.bytes, 2 + 5 + 300);
  const MeasuredTarget* modules = artifact("p");
  ASSERT_NE(modules, nullptr);
  EXPECT_EQ(modules->entry.bytes, 305);
  EXPECT_EQ(modules->sharedBytes, 300);
}
#endif

}  // namespace
}  // namespace dravik::test
