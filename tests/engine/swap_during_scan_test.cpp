// A folder or file that takes a target's name while the walk is still inside
// the target is not what the user reviewed: the clean must refuse it, since
// what the scan recorded of the target comes from what it listed.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "engine/clean.h"
#include "support/tree_edit.h"
#include "support/walk_fixture.h"

namespace dravik::test {
namespace {

namespace fs = std::filesystem;

struct Swap {
  std::string name;
  std::string target;  // the measured location, relative to the scan folder
  std::string during;  // the folder whose visit triggers the swap
  std::string other;   // what takes the target's name
  bool project;        // an artefact of a project rather than a known location
  int64_t bytes;       // what the walk listed in the target
};

void PrintTo(const Swap& swap, std::ostream* out) {
  *out << swap.name;
}

class SwapDuringScanTest : public WalkFixture, public ::testing::WithParamInterface<Swap> {
 protected:
  // The plan a scan of the fixture would leave: the scan folder as the walk
  // opened it and the target under an id of its own.
  std::optional<CleanPlan> planOf(const MeasuredTarget& target) {
    CleanPlan plan;
    plan.scanId = "scan-1";
    plan.folder = rootPath().string();
    auto opened = platform::Directory::open(plan.folder);
    EXPECT_TRUE(opened) << opened.error().message();
    if (opened) {
      auto status = opened->status();
      EXPECT_TRUE(status) << status.error().message();
      if (status) plan.folderInfo = *status;
    }
    plan.targets["item"] = {target};
    return plan;
  }
};

TEST_P(SwapDuringScanTest, ATargetSwappedWhileTheWalkIsInsideItIsRefused) {
  const Swap& c = GetParam();
  file("web/package.json", 2);
  for (const std::string folder : {"web/node_modules", "cache"}) {
    file(fs::path(folder) / "a/f", 1000);
    file(fs::path(folder) / "b/f", 1000);
  }
  file("web/small/f", 1);
  file("small/f", 1);
  file("tool/cache.bin", 1000);
  file("tool/other.bin", 1);
  file("tool/sub/f", 1);
  if (!c.project) know(c.target);
  options_.threads = 1;

  std::string swapped = "not reached";
  options_.onFolder = [&](const std::string& path) {
    if (path == at(c.during).string()) swapped = exchange(at(c.target), at(c.other));
  };
  walk();
  ASSERT_EQ(swapped, "");

  MeasuredTarget target;
  if (c.project) {
    ASSERT_EQ(result_.projects.size(), 1u);
    ASSERT_EQ(result_.projects.begin()->second.entries.size(), 1u);
    target = result_.projects.begin()->second.entries[0];
  } else {
    const MeasuredTarget* found = measured(c.target);
    ASSERT_NE(found, nullptr);
    target = *found;
  }
  // The size is the listed one; only what was recorded with it can tell that
  // the name now holds something else.
  EXPECT_EQ(target.entry.bytes, c.bytes);
  ASSERT_TRUE(target.safe);

  std::optional<CleanPlan> plan = planOf(target);
  std::vector<std::string> moved;
  const Mover mover = [&](const ReviewedTarget& reviewed) -> Status {
    moved.push_back(reviewed.path);
    return {};
  };
  const auto result =
      cleanLastScan(plan, CleanRequest{"scan-1", std::vector<std::string>{"item"}}, mover);
  ASSERT_TRUE(result.has_value()) << result.error().message();
  EXPECT_EQ(result->moved, 0);
  ASSERT_EQ(result->failed.size(), 1u);
  EXPECT_EQ(result->failed[0].path, at(c.target).string());
  EXPECT_EQ(result->failed[0].error, "the folder or file changed since the scan");
  EXPECT_TRUE(moved.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Targets, SwapDuringScanTest,
    ::testing::Values(
        Swap{"ProjectArtifact", "web/node_modules", "web/node_modules/b", "web/small", true, 2000},
        Swap{"KnownFolder", "cache", "cache/b", "small", false, 2000},
        Swap{"KnownFile", "tool/cache.bin", "tool/sub", "tool/other.bin", false, 1000}),
    [](const ::testing::TestParamInfo<Swap>& info) { return info.param.name; });

}  // namespace
}  // namespace dravik::test
