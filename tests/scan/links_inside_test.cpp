// A link to a folder that stays inside the measured folder it is in hides
// nothing: the walk reads its target as an ordinary folder, and moving the
// measured folder moves both. pnpm's node_modules is built of such links.
#include <filesystem>
#include <string>
#include <vector>

#include "platform/directory.h"
#include "support/walk_fixture.h"

namespace dravik::test {
namespace {

namespace fs = std::filesystem;

struct Link {
  std::string path;    // below the project folder
  std::string target;  // as written in the link; "@" stands for the scan folder
};

struct LinkCase {
  std::string name;
  std::vector<Link> links;
  bool cleanable;
};

void PrintTo(const LinkCase& c, std::ostream* out) {
  *out << c.name;
}

class LinksInsideTest : public WalkFixture, public ::testing::WithParamInterface<LinkCase> {
 protected:
  // Empty when this host can make a folder link that the engine reads back,
  // else why not. Wine makes no junctions, and its Unix links carry no
  // reparse data to read; on Windows both kinds are read.
  std::string linksUnreadable() {
    folder("probe/target");
    if (!makeSymlink("target", at("probe/link"), true)) return "no folder link can be made";
    auto dir = platform::Directory::open(at("probe").string());
    if (!dir) return dir.error().message();
    auto target = dir->linkTarget("link");
    return target ? "" : "a link's target cannot be read here: " + target.error().message();
  }
};

TEST_P(LinksInsideTest, OnlyALinkLeadingOutsideMakesTheFolderIncomplete) {
  const LinkCase& c = GetParam();
  if (const std::string why = linksUnreadable(); !why.empty()) GTEST_SKIP() << why;
  fs::remove_all(at("probe"));
  file("web/package.json", 2);
  file("web/node_modules/.pnpm/pad@1.0.0/node_modules/pad/index.js", 40);
  file("web/lib/shared.js", 9);
  folder("web/node_modules/a/b");
  for (const Link& link : c.links) {
    std::string target = link.target;
    if (target.starts_with("@")) target = at(target.substr(2)).string();
    ASSERT_TRUE(makeSymlink(fs::path(target).make_preferred(), at("web/" + link.path), true));
  }

  const WalkResult result = walk();
  ASSERT_EQ(result_.projects.size(), 1u);
  const Project& project = result_.projects.begin()->second;
  ASSERT_EQ(project.entries.size(), 1u);
  const MeasuredTarget& modules = project.entries[0];
  // Links are never followed or measured, only counted, apart from what could not be read.
  EXPECT_EQ(modules.entry.bytes, 40);
  EXPECT_EQ(result_.links, static_cast<int64_t>(c.links.size()));
  EXPECT_EQ(result_.skipped, result_.links);
  EXPECT_EQ(modules.safe, c.cleanable);
  EXPECT_EQ(result.bytes, 2 + 40 + 9);
}

INSTANTIATE_TEST_SUITE_P(
    Links, LinksInsideTest,
    ::testing::Values(
        LinkCase{
            "RelativeInside", {{"node_modules/pad", ".pnpm/pad@1.0.0/node_modules/pad"}}, true},
        LinkCase{
            "RelativeInsideDeeper",
            {{"node_modules/.pnpm/pad@1.0.0/node_modules/dep", "../../pad@1.0.0/node_modules/pad"}},
            true},
        LinkCase{"AbsoluteInside",
                 {{"node_modules/pad", "@/web/node_modules/.pnpm/pad@1.0.0/node_modules/pad"}},
                 true},
        LinkCase{"RelativeOutside", {{"node_modules/lib", "../lib"}}, false},
        LinkCase{"AbsoluteOutside", {{"node_modules/lib", "@/web/lib"}}, false},
        LinkCase{"RelativeOutOfTheScan", {{"node_modules/up", "../../../.."}}, false},
        // "s" leads two levels up, to node_modules itself, so "s/../lib",
        // which reads as a folder beside "s", is web/lib.
        LinkCase{"ThroughALinkThatClimbs",
                 {{"node_modules/a/b/s", "../.."}, {"node_modules/a/b/L", "s/../lib"}},
                 false},
        // Through the same link, a text that stays inside hides nothing.
        LinkCase{"ThroughALinkThatStaysInside",
                 {{"node_modules/a/b/s", "../.."},
                  {"node_modules/a/b/L", "s/.pnpm/pad@1.0.0/node_modules/pad"}},
                 true}),
    [](const ::testing::TestParamInfo<LinkCase>& info) { return info.param.name; });

}  // namespace
}  // namespace dravik::test
