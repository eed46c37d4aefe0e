// The space files take on the disk, beside their lengths: what `du -B1` says
// of every folder, each file once, a sparse file's holes left out.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/handle.h"
#include "support/process.h"
#include "support/walk_fixture.h"

namespace dravik::test {
namespace {

namespace fs = std::filesystem;

class DiskBytesTest : public WalkFixture {};

int64_t duDisk(const std::string& path) {
  ChildProcess::Options options;
  options.args = {"-s", "-B1", path};
  const RunResult du = runProcess("/usr/bin/du", options, "");
  EXPECT_EQ(du.status, 0) << du.err;
  return du.status == 0 ? std::stoll(du.out) : -1;
}

void expectDuDisk(const Node& node) {
  EXPECT_EQ(node.diskBytes, duDisk(node.path)) << node.path;
  for (const Node& child : node.children) expectDuDisk(child);
}

TEST_F(DiskBytesTest, EveryFolderHoldsWhatDuCountsOnTheDisk) {
  // Many one-byte files, each taking a block or more: lengths say little.
  constexpr int packages = 40, filesEach = 50;
  file("app/package.json", 2);
  for (int p = 0; p < packages; ++p) {
    for (int f = 0; f < filesEach; ++f) {
      file("app/node_modules/pkg" + std::to_string(p) + "/f" + std::to_string(f) + ".js", 1);
    }
  }
  // A sparse file of 1 GiB with one byte written.
  fs::create_directories(at("images"));
  {
    platform::OwnedHandle sparse(
        ::open(at("images/disk.img").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_TRUE(sparse.valid());
    ASSERT_EQ(ftruncate(sparse.get(), int64_t{1} << 30), 0);
    ASSERT_EQ(pwrite(sparse.get(), "x", 1, int64_t{1} << 29), 1);
  }
  know("images/disk.img");
  for (const size_t threads : {1, 4}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    reset();
    know("images/disk.img");
    options_.threads = threads;
    const WalkResult result = walk();
    ASSERT_TRUE(result.node);
    EXPECT_EQ(result.diskBytes, duDisk(rootPath().string()));
    expectDuDisk(*result.node);

    const auto project = result.projects.find(at("app").string());
    ASSERT_NE(project, result.projects.end());
    ASSERT_EQ(project->second.entries.size(), 1u);
    const MeasuredTarget& modules = project->second.entries[0];
    EXPECT_EQ(modules.entry.bytes, packages * filesEach);
    EXPECT_EQ(modules.entry.diskBytes, duDisk(at("app/node_modules").string()));
    EXPECT_GT(modules.entry.diskBytes, modules.entry.bytes);

    const MeasuredTarget* image = measured("images/disk.img");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->entry.bytes, int64_t{1} << 30);
    EXPECT_EQ(image->entry.diskBytes, duDisk(at("images/disk.img").string()));
    EXPECT_LT(image->entry.diskBytes, int64_t{1} << 20);
  }
}

// A file with several names takes its space once, in every folder that holds
// any of them, and a name outside makes its space shared.
TEST_F(DiskBytesTest, AFileWithSeveralNamesTakesItsSpaceOnce) {
  file("store/blob", 50000);
  file("store/own", 3000);
  for (const char* project : {"p1", "p2"}) {
    const std::string base = std::string(project);
    file(base + "/package.json", 2);
    fs::create_directories(at(base + "/node_modules/dep"));
    fs::create_hard_link(at("store/blob"), at(base + "/node_modules/dep/blob"));
    fs::create_hard_link(at("store/blob"), at(base + "/node_modules/dep/again"));
  }
  know("store");
  const WalkResult result = walk();
  ASSERT_TRUE(result.node);
  EXPECT_EQ(result.diskBytes, duDisk(rootPath().string()));
  expectDuDisk(*result.node);
  const int64_t blob = duDisk(at("store/blob").string());
  ASSERT_GT(blob, 0);
  const MeasuredTarget* store = measured("store");
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(store->entry.diskBytes, duDisk(at("store").string()));
  EXPECT_EQ(store->sharedDiskBytes, blob);
  const auto project = result.projects.find(at("p1").string());
  ASSERT_NE(project, result.projects.end());
  ASSERT_EQ(project->second.entries.size(), 1u);
  EXPECT_EQ(project->second.entries[0].entry.diskBytes, duDisk(at("p1/node_modules").string()));
  EXPECT_EQ(project->second.entries[0].sharedDiskBytes, blob);
}

}  // namespace
}  // namespace dravik::test
