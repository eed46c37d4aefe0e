// A walk that holds more folders than its budget closes the waiting ones and
// opens them again through the child it comes back from; a folder replaced in
// the meantime is not opened again.
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "support/walk_fixture.h"

namespace dravik::test {
namespace {

namespace fs = std::filesystem;

using WalkReopenTest = WalkFixture;

TEST_F(WalkReopenTest, FolderChangedDuringADeepWalkIsNotOpenedAgain) {
  // "a" holds "p" and "q", each holding two chains, so that both "a" and its
  // child wait on the walk's stack while a chain is walked, and a budget of two
  // open folders closes them.
  constexpr int levels = 20;
  file("top", 100);
  file("a/own", 7);
  std::vector<std::string> bottoms;
  for (const std::string head : {"p", "q"}) {
    for (const std::string chain : {"c", "d"}) {
      fs::path path = fs::path("a") / head / chain;
      for (int level = 0; level < levels; ++level) {
        if (level > 0) path /= "n";
        file(path / "f", 1);
      }
      bottoms.push_back(at(path).string());
    }
  }
  know("a");
  know("a/p");
  know("a/q");
  options_.threads = 1;
  options_.maxOpenFolders = 2;

  // At the first bottom reached, its head leaves "a" and "a" itself is moved
  // away: what is there now is not the folder listed.
  std::string moved;
  std::error_code failure;
  options_.onFolder = [&](const std::string& path) {
    if (!moved.empty()) return;
    for (size_t i = 0; i < bottoms.size(); ++i) {
      if (path != bottoms[i]) continue;
      moved = i < 2 ? "p" : "q";
      fs::rename(at("a") / moved, dir_ / "head-moved", failure);
      if (!failure) fs::rename(at("a"), dir_ / "a-moved", failure);
    }
  };
  const WalkResult result = walk();
  ASSERT_FALSE(moved.empty());
  ASSERT_FALSE(failure) << failure.message();

  // The head walked first counts whole, reopened through its own chains; the
  // other one is never listed, since "a" cannot be had again.
  EXPECT_EQ(result.bytes, 100 + 7 + 2 * levels);
  EXPECT_EQ(result_.skipped, 1);
  EXPECT_FALSE(result.complete);
  const MeasuredTarget* a = measured("a");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->entry.bytes, 7 + 2 * levels);
  const MeasuredTarget* head = measured("a/" + moved);
  ASSERT_NE(head, nullptr);
  EXPECT_EQ(head->entry.bytes, 2 * levels);
  EXPECT_EQ(measured(moved == "p" ? "a/q" : "a/p"), nullptr);
}

class WalkReopenClimbTest : public WalkFixture, public ::testing::WithParamInterface<int> {};

TEST_P(WalkReopenClimbTest, AFolderReachedAgainThroughAMovedChildIsNotTakenForTheOneListed) {
  // "a" holds two heads, each over a chain long enough that "a" is closed for
  // the budget and opened again by climbing from the chain: in one step, or in
  // several for a chain longer than one step climbs.
  const int levels = GetParam();
  file("top", 100);
  file("a/own", 7);
  std::vector<std::string> bottoms;
  for (const std::string head : {"p", "q"}) {
    fs::path path = fs::path("a") / head;
    for (int level = 0; level < levels; ++level) {
      path /= "n";
      file(path / "f", 1);
    }
    file(fs::path("a") / head / "data", 1000);
    bottoms.push_back(at(path).string());
  }
  know("a/p");
  know("a/q");
  options_.threads = 1;
  options_.maxOpenFolders = 2;

  // At the first bottom reached, its head and the head still to come both
  // move into a folder outside the scan folder: climbing from the chain now
  // leads there, where the unvisited head is found under its listed identity.
  const fs::path outside = dir_ / "outside";
  fs::create_directories(outside);
  std::string walked;
  std::error_code failure;
  options_.onFolder = [&](const std::string& path) {
    if (!walked.empty()) return;
    for (size_t i = 0; i < bottoms.size(); ++i) {
      if (path != bottoms[i]) continue;
      walked = i == 0 ? "p" : "q";
      const std::string waiting = i == 0 ? "q" : "p";
      fs::rename(at("a") / walked, outside / walked, failure);
      if (!failure) fs::rename(at("a") / waiting, outside / waiting, failure);
    }
  };
  const WalkResult result = walk();
  ASSERT_FALSE(walked.empty());
  ASSERT_FALSE(failure) << failure.message();

  // The folder reached by climbing is not "a": the waiting head is never
  // opened from it.
  const std::string waiting = walked == "p" ? "q" : "p";
  EXPECT_EQ(result.bytes, 100 + 7 + 1000 + levels);
  EXPECT_EQ(result_.skipped, 1);
  EXPECT_FALSE(result.complete);
  const MeasuredTarget* head = measured("a/" + walked);
  ASSERT_NE(head, nullptr);
  EXPECT_EQ(head->entry.bytes, 1000 + levels);
  EXPECT_EQ(measured("a/" + waiting), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Levels, WalkReopenClimbTest, ::testing::Values(6, 300));

}  // namespace
}  // namespace dravik::test
