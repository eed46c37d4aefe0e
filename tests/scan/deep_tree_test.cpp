// A tree far deeper than any path length or handle limit is walked completely.
#include <filesystem>
#include <string>

#include "support/host.h"
#include "support/walk_fixture.h"

namespace dravik::test {
namespace {

namespace fs = std::filesystem;

// Wine resolves every open along the whole path, so a walk there slows with the
// square of the depth; a few hundred levels still pass the handle window and
// the reopening of closed folders.
const int levels = runningUnderWine() ? 300 : 10000;
constexpr int siblingEvery = 7;

// Builds a chain of `levels` folders named "d" under `top`/"d" from the
// bottom up, so every operation works on a short path: each level holds a
// one-byte file "f", and every seventh level a sibling folder with a two-byte
// file, which the walk reaches after coming back up from the deep chain. Returns the bytes in the
// chain.
int64_t makeChain(const fs::path& top, int depth = levels, bool siblings = true) {
  const fs::path chain = top / "d";
  const fs::path next = top / "next";
  int64_t bytes = 0;
  fs::create_directories(chain);
  writeFile(chain / "f", "1");
  bytes += 1;
  for (int level = 1; level < depth; ++level) {
    fs::create_directory(next);
    writeFile(next / "f", "1");
    bytes += 1;
    if (siblings && level % siblingEvery == 0) {
      // Names that vary, so that listings put some after "d" and some before.
      writeFile(next / ("s" + std::to_string(level)) / "g", "22");
      bytes += 2;
    }
    fs::rename(chain, next / "d");
    fs::rename(next, chain);
  }
  return bytes;
}

// Takes the chain apart from the top, again on short paths only.
void removeChain(const fs::path& top) {
  const fs::path chain = top / "d";
  const fs::path rest = top / "rest";
  std::error_code ignored;
  while (fs::exists(chain / "d", ignored)) {
    fs::rename(chain / "d", rest, ignored);
    fs::remove_all(chain, ignored);
    fs::rename(rest, chain, ignored);
  }
  fs::remove_all(top, ignored);
}

using DeepTreeTest = WalkFixture;

TEST_F(DeepTreeTest, TenThousandLevelsAreWalkedCompletely) {
  const fs::path top = rootPath();
  const int64_t bytes = makeChain(top);
  know("d/d/d/d/d/d");
  const WalkResult result = walk();
  removeChain(top);

  ASSERT_TRUE(result.node);
  EXPECT_EQ(result.bytes, bytes);
  EXPECT_TRUE(result.complete);
  EXPECT_EQ(result_.skipped, 0);
  const Node* deepest = child(*result.node, {"d", "d", "d", "d"});
  ASSERT_NE(deepest, nullptr);
  EXPECT_TRUE(deepest->children.empty());
  const MeasuredTarget* known = measured("d/d/d/d/d/d");
  ASSERT_NE(known, nullptr);
  EXPECT_TRUE(known->safe);
  // The five folders above it: the top one is the last level built.
  int64_t above = 0;
  for (int level = levels - 5; level < levels; ++level) above += level % siblingEvery == 0 ? 3 : 1;
  EXPECT_EQ(known->entry.bytes, bytes - above);
}

// A folder closed for the budget while a long chain of single folders below it
// is walked is opened again from the bottom of the chain, however far up.
TEST_F(DeepTreeTest, AFolderAboveALongChainIsReopenedWithinAnyBudget) {
  const int depth = runningUnderWine() ? 300 : 3000;
  const fs::path top = rootPath() / "x";
  int64_t bytes = makeChain(top, depth, false);
  for (int i = 0; i < 40; ++i) {
    writeFile(top / ("s" + std::to_string(i)) / "f", "333");
    bytes += 3;
  }
  for (const size_t budget : {1, 2}) {
    SCOPED_TRACE("budget " + std::to_string(budget));
    reset();
    options_.threads = 1;
    options_.maxOpenFolders = budget;
    const WalkResult result = walk();
    EXPECT_EQ(result.bytes, bytes);
    EXPECT_TRUE(result.complete);
    EXPECT_EQ(result_.skipped, 0);
  }
  removeChain(top);
}

}  // namespace
}  // namespace dravik::test
