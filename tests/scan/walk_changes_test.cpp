// The walk where its bookkeeping is under strain: folders with more children
// than it keeps before trimming.
#include <filesystem>
#include <string>
#include <vector>

#include "support/walk_fixture.h"

namespace dravik::test {
namespace {

namespace fs = std::filesystem;

using WalkChangesTest = WalkFixture;

TEST_F(WalkChangesTest, ManyChildrenAreTrimmedToTheLargestAsTheyArrive) {
  // 120 children, each size three times: far past the point where the walk
  // trims while it goes, with ties at the cut.
  for (int i = 0; i < 120; ++i) {
    std::string name = std::to_string(i);
    name = "n" + std::string(3 - name.size(), '0') + name;
    file(fs::path("many") / name / "f", static_cast<size_t>(i % 40 + 1));
  }
  const WalkResult result = walk();
  ASSERT_TRUE(result.node);
  const Node* many = child(*result.node, {"many"});
  ASSERT_NE(many, nullptr);
  EXPECT_EQ(many->bytes, 2460);
  std::vector<std::string> kept;
  for (const Node& c : many->children) kept.push_back(c.name);
  EXPECT_EQ(kept, (std::vector<std::string>{"n039", "n079", "n119", "n038", "n078", "n118",
                                            "n037", "n077", "n117", "n036", "n076", "n116",
                                            "n035", "n075", "n115", "n034", "n074", "n114",
                                            "n033", "n073", "n113", "n032"}));
}

}  // namespace
}  // namespace dravik::test
