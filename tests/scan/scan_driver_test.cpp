// The scan action on real trees: which rule locations become recommendations,
// their safety, their order, projects, and what the engine remembers.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "catalog/catalog_store.h"
#include "engine/engine.h"
#include "paths/path_rules.h"
#include "platform/directory.h"
#include "scan/scan_driver.h"
#include "support/cache_tag.h"
#include "support/host.h"
#include "support/links.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/tree_edit.h"

namespace dravik::test {
namespace {

namespace fs = std::filesystem;

// Runs the scan action on temporary trees and checks the recommended items, their safety and
// order, and the plan kept for a later clean. A test writes files below home_, fills the current
// and the bundled catalogue with rules, and scans either directly through scan(), which keeps the
// plan in plan_, or through an Engine, which keeps its last scan itself. Both catalogues matter,
// because a rule counts as safe only when the shipped one agrees. Rules, markers and folders must
// be set before the scan or the engine is made.
CatalogRule rule(const std::string& id, std::vector<RulePath> paths, Safety safety = Safety::safe,
                 Category category = Category::packages) {
  CatalogRule made;
  made.id = id;
  made.title = "Title of " + id;
  made.note = "note of " + id;
  made.category = category;
  made.safety = safety;
  made.desktop[nativePlatform()] = std::move(paths);
  return made;
}

// A path relative to the "home" root, which the fixture points at its temporary folder. With
// detectOnly the location is shown but cannot be cleaned.
RulePath home(const std::string& path, bool detectOnly = false) {
  return RulePath{"home", path, detectOnly};
}

class ScanDriverTest : public ::testing::Test {
 protected:
  ScanDriverTest() {
    folders_.home = home_.str();
    folders_.roots["home"] = home_.str();
    folders_.state = (home_ / "state").make_preferred().string();
    catalog_.platform = folders_.platform();
    catalog_.current.version = 7;
  }
  // Uses the platform's own separators, so the text can be compared with the paths a scan reports
  // on Windows as well.
  fs::path at(const std::string& relative) const { return (home_ / relative).make_preferred(); }
  void file(const std::string& relative, size_t bytes) {
    writeFile(at(relative), std::string(bytes, 'x'));
  }
  // The same rules in the shipped and the current catalogue.
  void rules(std::vector<CatalogRule> list) {
    // Copies first and moves second; the other way round the current catalogue would get an
    // emptied list. Both assignments replace what was there, so extra rules are added after this
    // call.
    catalog_.current.locations = list;
    catalog_.bundled.locations = std::move(list);
  }
  // Scans `root`; the plan of a successful scan is kept in plan_.
  Result<ScanResult> scan(const std::string& root = "") {
    // A failed scan returns here and leaves plan_ as it was, so check the result before reading
    // the plan.
    TRY_ASSIGN(FinishedScan scanned, scanFolder(ctx_, root, catalog_, folders_));
    plan_ = std::move(scanned.plan);
    return std::move(scanned.result);
  }
  // An engine over the same folders and catalogue, whose catalogue check is
  // not due, so its scans read only the tree.
  Engine engine() const {
    // The engine gets its own copy, so later changes to catalog_ do not reach it. No trash
    // function is passed, as these tests send the engine nothing but scans.
    auto catalog = std::make_unique<CatalogStore>(catalog_);
    catalog->checked = std::chrono::system_clock::now();
    return Engine(folders_, std::move(catalog), nullptr);
  }
  // Goes through the engine's general request handler, as a client would. std::get throws if a
  // successful answer is not a scan result.
  static Result<ScanResult> scanWith(Engine& engine, Context& ctx, const std::string& root = "") {
    TRY_ASSIGN(ActionResult answer, engine.handle(ctx, ScanRequest{root}));
    return std::get<ScanResult>(std::move(answer));
  }
  // Gives null for an id that is not listed. The pointer refers into the result passed in, so that
  // result must outlive it.
  const Item* item(const ScanResult& result, const std::string& id) const {
    for (const Item& candidate : result.items) {
      if (candidate.id == id) return &candidate;
    }
    return nullptr;
  }

  TempDir home_;
  Context ctx_;
  PlatformPaths folders_{nativePlatform()};
  CatalogStore catalog_;
  std::optional<CleanPlan> plan_;
  Links links_;
};

TEST_F(ScanDriverTest, RuleLocationsBecomeItemsOwnedByTheirFirstRule) {
  file("tools/a/x", 10);
  file("tools/b/x", 20);
  file("tools/empty/.keep", 0);
  file("shared/x", 5);
  file("outer/x", 3);
  file("outer/inner/x", 4);
  // The order of the rules matters: a location named by several belongs to the first. The rule
  // "first" also repeats a path, names a missing one and names an empty folder, so two of its five
  // paths become entries.
  rules({
      rule("first", {home("tools/a"), home("tools/b"), home("tools/empty"), home("missing"),
                     home("tools/a")}),
      rule("owner", {home("shared")}),
      rule("second-owner", {home("shared", true)}),
      rule("outer", {home("outer")}),
      rule("inner", {home("outer/inner")}),
      rule("nothing", {home("missing"), home("tools/empty")}),
  });
  auto result = scan();
  ASSERT_TRUE(result) << result.error().message();

  const Item* first = item(*result, "first");
  ASSERT_NE(first, nullptr);
  // 10 from tools/a and 20 from tools/b; the repeated tools/a is not added again.
  EXPECT_EQ(first->bytes, 30);
  ASSERT_EQ(first->entries.size(), 2u);
  EXPECT_EQ(first->entries[0].path, at("tools/a").string());
  EXPECT_EQ(first->entries[1].path, at("tools/b").string());
  EXPECT_TRUE(first->cleanable);
  EXPECT_EQ(first->safety, Safety::safe);
  EXPECT_EQ(first->kind, ItemKind::cache);
  EXPECT_EQ(first->title, "Title of first");
  EXPECT_EQ(first->note, "note of first");
  EXPECT_EQ(first->category, Category::packages);

  EXPECT_EQ(item(*result, "nothing"), nullptr);
  EXPECT_EQ(item(*result, "second-owner"), nullptr);
  // The later rule's detect-only reaches the location its first rule owns.
  const Item* owner = item(*result, "owner");
  ASSERT_NE(owner, nullptr);
  EXPECT_FALSE(owner->cleanable);
  EXPECT_EQ(owner->safety, Safety::review);
  // A location holding another is shown but not cleanable; the inner one is.
  const Item* outer = item(*result, "outer");
  ASSERT_NE(outer, nullptr);
  // Its own 3 bytes and the 4 of the inner location. The 4 bytes are thus shown in two items.
  EXPECT_EQ(outer->bytes, 7);
  EXPECT_FALSE(outer->cleanable);
  EXPECT_EQ(outer->safety, Safety::review);
  const Item* inner = item(*result, "inner");
  ASSERT_NE(inner, nullptr);
  EXPECT_TRUE(inner->cleanable);
  EXPECT_EQ(inner->safety, Safety::safe);

  // Sorted by size, then by id.
  std::vector<std::string> order;
  for (const Item& i : result->items) order.push_back(i.id);
  // The sizes are 30, 7, 5 and 4.
  EXPECT_EQ(order, (std::vector<std::string>{"first", "outer", "owner", "inner"}));

  // Only cleanable items are remembered, with their targets by path.
  std::vector<std::string> remembered;
  for (const auto& [id, targets] : plan_->targets) remembered.push_back(id);
  // "outer" and "owner" are shown but left out of the plan, so a clean has no targets for them.
  EXPECT_EQ(remembered, (std::vector<std::string>{"first", "inner"}));
  EXPECT_EQ(plan_->targets.at("first").size(), 2u);
  EXPECT_TRUE(plan_->targets.at("first")[0].info);
  EXPECT_EQ(plan_->folder, home_.str());
  EXPECT_TRUE(plan_->folderInfo.identity);
  EXPECT_EQ(result->rulesVersion, 7);
  EXPECT_EQ(result->root.name, "Home");
  // Counts each file once: 10 + 20 + 5 + 3 + 4. The item sizes add up to 46, because "outer"
  // includes "inner".
  EXPECT_EQ(result->scannedBytes, 42);
  EXPECT_EQ(result->root.bytes, 42);
  EXPECT_GT(result->totalBytes, 0);
}

// Separates two questions: whether an item can be cleaned, and whether it is called safe. A rule
// that differs from the shipped one lowers only the safety, while one unsafe target takes the
// whole item out of the plan.
TEST_F(ScanDriverTest, SafetyNeedsTheShippedCatalogueAndEverySafeTarget) {
  file("downloaded/x", 8);
  file("reviewed/x", 6);
  file("mixed/ok/x", 4);
  file("mixed/bad/x", 2);
  file("mixed/bad/.git/HEAD", 1);
  rules({rule("reviewed", {home("reviewed")}, Safety::review),
         rule("mixed", {home("mixed/ok"), home("mixed/bad")})});
  // The current catalogue calls this rule safe, the shipped one has other paths.
  CatalogRule downloaded = rule("downloaded", {home("downloaded")});
  // Added after rules(), which would overwrite it. The two copies share the id and differ in their
  // path, and that is enough to turn safe into review.
  catalog_.current.locations.push_back(downloaded);
  downloaded.desktop[nativePlatform()] = {home("elsewhere")};
  catalog_.bundled.locations.push_back(downloaded);

  auto result = scan();
  ASSERT_TRUE(result) << result.error().message();
  const Item* fromDownload = item(*result, "downloaded");
  ASSERT_NE(fromDownload, nullptr);
  EXPECT_TRUE(fromDownload->cleanable);
  EXPECT_EQ(fromDownload->safety, Safety::review);
  EXPECT_TRUE(plan_->targets.contains("downloaded"));
  const Item* reviewed = item(*result, "reviewed");
  ASSERT_NE(reviewed, nullptr);
  EXPECT_TRUE(reviewed->cleanable);
  EXPECT_EQ(reviewed->safety, Safety::review);
  const Item* mixed = item(*result, "mixed");
  ASSERT_NE(mixed, nullptr);
  // 4 and 2 bytes. The .git folder is not entered, so HEAD is not counted and the folder shows up
  // as the one skipped.
  EXPECT_EQ(mixed->bytes, 6);
  EXPECT_EQ(mixed->entries.size(), 2u);
  EXPECT_FALSE(mixed->cleanable);
  EXPECT_EQ(mixed->safety, Safety::review);
  EXPECT_FALSE(plan_->targets.contains("mixed"));
  EXPECT_EQ(result->skipped, 1);
}

// A "*" within one name: each folder of the listing that it matches is a
// target of its own; other names, files and links to folders are not.
TEST_F(ScanDriverTest, APatternFindsEachMatchingFolderAsATargetOfItsOwn) {
  file("ide/IntelliJIdea2024.2/caches/a", 10);
  file("ide/IntelliJIdea2024.3/caches/b", 20);
  file("ide/IntelliJIdea2024.3/LocalHistory/c", 7);
  file("ide/intellijidea2023.1/caches/d", 5);  // matches where letter case is ignored
  file("ide/Toolbox/caches/e", 30);
  file("ide/IntelliJIdea.txt", 1);
  const bool windows = nativePlatform() == Platform::windows;
  if (!runningUnderWine()) {
    ASSERT_EQ(links_.symlink(at("ide/Toolbox"), at("ide/IntelliJIdeaLink"), true), "");
  }
  rules({rule("ide-caches", {home("ide/IntelliJIdea*/caches")}),
         rule("other-ide", {home("ide/PyCharm*/caches")})});
  auto result = scan();
  ASSERT_TRUE(result) << result.error().message();
  const Item* caches = item(*result, "ide-caches");
  ASSERT_NE(caches, nullptr);
  std::vector<std::string> entries;
  for (const Entry& entry : caches->entries) entries.push_back(entry.path);
  std::vector<std::string> expected = {at("ide/IntelliJIdea2024.2/caches").string(),
                                       at("ide/IntelliJIdea2024.3/caches").string()};
  if (windows) expected.insert(expected.begin(), at("ide/intellijidea2023.1/caches").string());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(entries, expected);
  EXPECT_EQ(caches->bytes, windows ? 35 : 30);
  EXPECT_TRUE(caches->cleanable);
  EXPECT_EQ(caches->safety, Safety::safe);
  EXPECT_EQ(plan_->targets.at("ide-caches").size(), expected.size());
  EXPECT_EQ(item(*result, "other-ide"), nullptr);

  // A scan below the listed folder finds the match it lies in, and only that.
  result = scan(at("ide/IntelliJIdea2024.3").string());
  ASSERT_TRUE(result) << result.error().message();
  caches = item(*result, "ide-caches");
  ASSERT_NE(caches, nullptr);
  ASSERT_EQ(caches->entries.size(), 1u);
  EXPECT_EQ(caches->entries[0].path, at("ide/IntelliJIdea2024.3/caches").string());
  result = scan(at("ide/Toolbox").string());
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(item(*result, "ide-caches"), nullptr);

  // A pattern as the last name matches folders only.
  rules({rule("ide-folders", {home("ide/IntelliJIdea*")})});
  result = scan();
  ASSERT_TRUE(result) << result.error().message();
  const Item* folders = item(*result, "ide-folders");
  ASSERT_NE(folders, nullptr);
  entries.clear();
  for (const Entry& entry : folders->entries) entries.push_back(entry.path);
  expected = {at("ide/IntelliJIdea2024.2").string(), at("ide/IntelliJIdea2024.3").string()};
  if (windows) expected.insert(expected.begin(), at("ide/intellijidea2023.1").string());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(entries, expected);
}

// However many folders match, one rule path gives at most 64 targets: the
// first by name.
TEST_F(ScanDriverTest, APatternGivesABoundedNumberOfTargets) {
  for (int i = 69; i >= 0; --i) {
    file("many/v" + std::string(i < 10 ? "0" : "") + std::to_string(i) + "/data/x", 1);
  }
  rules({rule("many", {home("many/v*/data")})});
  auto result = scan();
  ASSERT_TRUE(result) << result.error().message();
  const Item* many = item(*result, "many");
  ASSERT_NE(many, nullptr);
  ASSERT_EQ(many->entries.size(), 64u);
  EXPECT_EQ(many->entries.front().path, at("many/v00/data").string());
  EXPECT_EQ(many->entries.back().path, at("many/v63/data").string());
}

// Scans "work" only. The rule for other/cache lies outside it, and the rule for the scan folder
// itself yields no item, which leaves the project and work-cache.
TEST_F(ScanDriverTest, SubfolderScansSeeOnlyTheirOwnLocations) {
  file("work/cache/x", 3);
  file("other/cache/x", 5);
  file("work/app/package.json", 1);
  file("work/app/node_modules/x", 9);
  rules({rule("work-cache", {home("work/cache")}), rule("other-cache", {home("other/cache")}),
         rule("work-itself", {home("work")})});
  auto result = scan(at("work").string());
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(result->root.name, "work");
  std::vector<std::string> ids;
  for (const Item& i : result->items) ids.push_back(i.id);
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_EQ(ids[1], "work-cache");

  // First because of its size, 9 bytes against 3. The 9 bytes are node_modules alone; package.json
  // is not part of what would be cleaned.
  const Item& app = result->items[0];
  EXPECT_EQ(app.id, projectId(at("work/app").string()));
  EXPECT_EQ(app.kind, ItemKind::project);
  EXPECT_EQ(app.category, Category::code);
  EXPECT_EQ(app.title, "app");
  EXPECT_EQ(app.note, "Node.js");
  EXPECT_EQ(app.safety, Safety::review);
  EXPECT_TRUE(app.cleanable);
  EXPECT_EQ(app.bytes, 9);
  EXPECT_TRUE(plan_->targets.contains(app.id));
}

TEST_F(ScanDriverTest, ProjectNotesNameTheirAiTools) {
  file("app/Cargo.toml", 1);
  writeFile(at("app/target/CACHEDIR.TAG"), std::string(cargoCacheTag));
  file("app/target/x", 4);
  file("app/CLAUDE.md", 1);
  file("app/AGENTS.md", 1);
  catalog_.current.aiMarkers = {{"AGENTS.md", "Codex"}, {"CLAUDE.md", "Claude Code"}};
  auto result = scan();
  ASSERT_TRUE(result) << result.error().message();
  ASSERT_EQ(result->items.size(), 1u);
  EXPECT_EQ(result->items[0].note, "Rust \xc2\xb7 Codex, Claude Code");
}

TEST_F(ScanDriverTest, WhatTheTrashCannotReachByItsPathIsNeverOffered) {
  // The Windows shell takes an item by its path, and none of MAX_PATH or more
  // characters; Linux renames it from its open parent folder, at any length.
  struct Case {
    std::string project;
    bool windows, posix;
  };
  const std::string longName(100, 'n');
  const std::vector<Case> cases = {
      {"short/app", true, true},
      {longName + "/" + longName + "/" + longName + "/app", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.project);
    file(c.project + "/package.json", 2);
    file(c.project + "/node_modules/pad/index.js", 40);
    auto result = scan();
    ASSERT_TRUE(result) << result.error().message();
    ASSERT_EQ(result->items.size(), 1u);
    const Item& found = result->items[0];
    EXPECT_EQ(found.entries[0].path, at(c.project + "/node_modules").string());
    const bool expected = nativePlatform() == Platform::windows ? c.windows : c.posix;
    EXPECT_EQ(found.cleanable, expected);
    ASSERT_TRUE(plan_.has_value());
    EXPECT_EQ(plan_->targets.contains(found.id), expected);
    // Taken apart on paths short enough for every system call: its second
    // folder is moved up first.
    const fs::path relative(c.project);
    const fs::path top = home_ / *relative.begin();
    if (std::distance(relative.begin(), relative.end()) > 2) {
      fs::rename(top / *std::next(relative.begin()), home_ / "moved");
      fs::remove_all(home_ / "moved");
    }
    fs::remove_all(top);
  }
}

// A folder tagged as a cache by the program that made it, which no rule or
// stack claims, is offered for review on its own; the tag counts only with its
// signature, and never where the folder holds or lies in what something else
// claims, a person's own folders, a private place or a Trash.
TEST_F(ScanDriverTest, TaggedCachesNothingClaimsAreOfferedForReview) {
  const auto tag = [&](const std::string& folder) {
    writeFile(at(folder) / "CACHEDIR.TAG", std::string(cargoCacheTag));
  };
  struct Row {
    std::string folder;  // tagged, and holding a 100-byte file
    bool offered;
  };
  const std::vector<Row> rows = {
      {".cache/borg", true},
      {"code/scratch/.cache/pytest", true},
      {"work/renders/cache", true},
      {"ruled/tool", false},                   // a rule's location lies inside
      {"ruled-file", false},                   // a rule's file lies inside
      {"holds-project", false},                // a project lies inside
      {"holds-solution", false},               // one only a solution marks
      {"holds-source", false},                 // a build file lies inside
      {".cache/holds-source", false},          // one where no project is searched
      {"within-rule/cache", false},            // inside a rule's location
      {"crate/target", false},                 // its stack's artefact
      {"web/node_modules/pkg/.cache", false},  // inside an artefact
      {".cache", false},                       // a standard folder of the home
      {"Documents/backup-excluded", false},    // the person's own folders
      {"downloads/iso", false},
      {".aws/cli/cache", false},  // a private place
      {".local/share/Trash/files/old-cache", false},
      {"outer", true},  // its own tag, and one inside it
      {"outer/inner", false},
  };
  for (const Row& row : rows) {
    tag(row.folder);
    file(row.folder + "/data.bin", 100);
  }
  file(".local/share/Trash/info/old-cache.trashinfo", 10);
  file("ruled/tool/cache/x", 5);
  rules({rule("ruled-cache", {home("ruled/tool/cache")}), rule("within", {home("within-rule")}),
         rule("ruled-state", {home("ruled-file/state.db")})});
  file("ruled-file/state.db", 7);
  // A stack whose build file builds write marks a project, though no source.
  std::vector<ProjectStack> stacks = builtInProjectStacks();
  stacks.push_back({"Solution", {"*.sln"}, {{".vs", ""}}, {}, {}, {}, true});
  catalog_.current.projects = stacks;
  file("holds-solution/sol/App.sln", 2);
  file("holds-solution/sol/.vs/App/v17/.suo", 5);
  file(".cache/holds-source/pkg/pyproject.toml", 2);
  file("holds-project/app/package.json", 2);
  file("holds-project/app/node_modules/x", 5);
  file("holds-source/pyproject.toml", 2);
  file("crate/Cargo.toml", 2);
  file("web/package.json", 2);
  // A file named as a tag without its signature.
  file("fake/CACHEDIR.TAG", 43);
  file("fake/data.bin", 100);

  auto result = scan();
  ASSERT_TRUE(result) << result.error().message();
  for (const Row& row : rows) {
    const std::string path = at(row.folder).string();
    const Item* found = item(*result, taggedCacheId(path));
    ASSERT_EQ(found != nullptr, row.offered) << row.folder;
    if (found == nullptr) continue;
    EXPECT_EQ(found->title, path.substr(path.find_last_of("/\\") + 1)) << row.folder;
    EXPECT_EQ(found->note, taggedCacheNote);
    EXPECT_EQ(found->kind, ItemKind::cache);
    EXPECT_EQ(found->safety, Safety::review);
    EXPECT_TRUE(found->cleanable) << row.folder;
    ASSERT_EQ(found->entries.size(), 1u);
    EXPECT_EQ(found->entries[0].path, path);
    EXPECT_EQ(found->bytes, row.folder == "outer" ? 2 * (100 + cargoCacheTag.size())
                                                  : 100 + cargoCacheTag.size());
    EXPECT_TRUE(plan_->targets.contains(found->id)) << row.folder;
  }
  // The category is the folder's own in the size tree.
  EXPECT_EQ(item(*result, taggedCacheId(at(".cache/borg").string()))->category, Category::packages);
  EXPECT_EQ(item(*result, taggedCacheId(at("work/renders/cache").string()))->category,
            Category::other);
  EXPECT_EQ(item(*result, taggedCacheId(at("fake").string())), nullptr);
  // What claims the others is offered as before.
  EXPECT_NE(item(*result, "ruled-cache"), nullptr);
  EXPECT_NE(item(*result, projectId(at("holds-project/app").string())), nullptr);
  EXPECT_NE(item(*result, projectId(at("crate").string())), nullptr);
  const size_t tagged = static_cast<size_t>(
      std::count_if(result->items.begin(), result->items.end(),
                    [](const Item& i) { return i.id.starts_with("cache-tag-"); }));
  EXPECT_EQ(tagged, 4u);

  // The scan folder itself is never offered, a tagged folder below it is.
  result = scan(at("outer").string());
  ASSERT_TRUE(result) << result.error().message();
  ASSERT_EQ(result->items.size(), 1u);
  EXPECT_EQ(result->items[0].id, taggedCacheId(at("outer/inner").string()));
}

// A tagged cache is measured as an artefact is: names of its files kept
// elsewhere are shared bytes, a link that stays inside it leaves it whole and
// one that leads out makes it locked, and an offered cache does not count
// towards the idle time of the project it lies in.
TEST_F(ScanDriverTest, ATaggedCacheIsMeasuredAsAnArtefactIs) {
  for (const char* folder : {"web/tmp-cache", "linked-in", "linked-out"}) {
    writeFile(at(folder) / "CACHEDIR.TAG", std::string(cargoCacheTag));
  }
  file("web/package.json", 2);
  file("web/src/index.js", 3);
  file("web/tmp-cache/blob", 100);
  fs::create_directories(at("elsewhere"));
  fs::create_hard_link(at("web/tmp-cache/blob"), at("elsewhere/blob-copy"));
  file("linked-in/real/x", 10);
  file("linked-out/x", 10);
  file("elsewhere/y", 10);
  const auto when = [](int hours) {
    return fs::file_time_type::clock::now() - std::chrono::hours(hours);
  };
  fs::last_write_time(at("web/src/index.js"), when(48));
  fs::last_write_time(at("web/package.json"), when(72));
  fs::last_write_time(at("web/tmp-cache/blob"), when(1));
  fs::last_write_time(at("web/tmp-cache/CACHEDIR.TAG"), when(1));
  const bool folderLinks =
      links_.symlink(at("linked-in/real"), at("linked-in/alias"), true).empty() &&
      links_.symlink(at("elsewhere"), at("linked-out/alias"), true).empty();

  auto result = scan();
  ASSERT_TRUE(result) << result.error().message();
  const Item* cache = item(*result, taggedCacheId(at("web/tmp-cache").string()));
  ASSERT_NE(cache, nullptr);
  EXPECT_EQ(cache->bytes, static_cast<int64_t>(100 + cargoCacheTag.size()));
  EXPECT_EQ(cache->sharedBytes, 100);
  EXPECT_TRUE(cache->cleanable);
  // The project holds no artefact of its own here, so it is no item; its
  // folder's newest file outside the cache is the source.
  EXPECT_EQ(item(*result, projectId(at("web").string())), nullptr);
  if (folderLinks) {
    // A link stays inside only where its target can be read (Wine's links
    // carry none).
    auto linked = platform::Directory::open(at("linked-in").string());
    ASSERT_TRUE(linked) << linked.error().message();
    const Item* inside = item(*result, taggedCacheId(at("linked-in").string()));
    ASSERT_NE(inside, nullptr);
    EXPECT_EQ(inside->cleanable, linked->linkTarget("alias").has_value());
    const Item* outside = item(*result, taggedCacheId(at("linked-out").string()));
    ASSERT_NE(outside, nullptr);
    EXPECT_FALSE(outside->cleanable);
  }

  // With an artefact, the project is an item whose idle time leaves the cache out.
  file("web/node_modules/x/index.js", 4);
  fs::last_write_time(at("web/node_modules/x/index.js"), when(2));
  result = scan();
  ASSERT_TRUE(result) << result.error().message();
  const Item* web = item(*result, projectId(at("web").string()));
  ASSERT_NE(web, nullptr);
  ASSERT_TRUE(web->modified.has_value());
  const auto newest = std::chrono::system_clock::now() - std::chrono::hours(40);
  EXPECT_LT(*web->modified, newest);
}

TEST(ProjectIdTest, IdsHashThePathAsTheWalkWritesIt) {
  struct Row {
    std::string a;
    std::string b;
    bool same;
  };
  // A case-sensitive folder can hold both "App" and "app": two projects.
  const std::vector<Row> rows = {
      {"C:\\Users\\Ann\\App", "C:\\Users\\Ann\\App", true},
      {"C:\\Users\\Ann\\App", "C:\\Users\\Ann\\app", false},
      {"/home/ann/app", "/home/ann/app", true},
      {"/home/ann/app", "/home/ann/app2", false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(projectId(row.a) == projectId(row.b), row.same) << row.a << " " << row.b;
  }
  // SHA-256 of the empty text, a published test vector.
  EXPECT_EQ(projectId(""),
            "project-e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

// One engine serves all the scans, since the memory under test lives in it. A failed scan must
// leave the earlier scan id, folder and targets in place, so that a clean still works on them.
TEST_F(ScanDriverTest, FailedScansLeaveThePreviousScanCleanable) {
  file("cache/x", 3);
  rules({rule("cache", {home("cache")})});
  // The local variable hides the member function from its own declaration on, hence this->.
  Engine engine = this->engine();
  auto first = scanWith(engine, ctx_);
  ASSERT_TRUE(first) << first.error().message();
  ASSERT_NE(engine.lastScan(), nullptr);
  // Copied, because later scans may replace what lastScan() points to.
  const std::string firstId = engine.lastScan()->scanId;
  EXPECT_EQ(firstId, first->scanId);
  EXPECT_EQ(first->scanId.size(), 32u);
  ASSERT_TRUE(engine.lastScan()->targets.contains("cache"));

  struct Row {
    std::string root;
    bool cancel;
    std::string error;
  };
  const std::vector<Row> rows = {
      {"", true, "context canceled"},
      {"relative/path", false, "choose an absolute folder path"},
      {at("cache/x").string(), false, "the scan location must be an accessible folder"},
  };
  for (const Row& row : rows) {
    // A fresh context for each row keeps the cancellation of the first from failing the others.
    Context ctx;
    if (row.cancel) ctx.cancel();
    auto failed = scanWith(engine, ctx, row.root);
    ASSERT_FALSE(failed) << row.root;
    EXPECT_EQ(failed.error().message(), row.error);
    ASSERT_NE(engine.lastScan(), nullptr);
    EXPECT_EQ(engine.lastScan()->scanId, firstId);
    EXPECT_EQ(engine.lastScan()->folder, home_.str());
    EXPECT_TRUE(engine.lastScan()->targets.contains("cache"));
  }

  // A successful scan with nothing to recommend empties the memory: the
  // location is empty now.
  fs::remove(at("cache/x"));
  auto empty = scanWith(engine, ctx_);
  ASSERT_TRUE(empty) << empty.error().message();
  EXPECT_TRUE(empty->items.empty());
  ASSERT_NE(engine.lastScan(), nullptr);
  EXPECT_TRUE(engine.lastScan()->targets.empty());
  // The new id shows that the empty scan really took the place of the old one.
  EXPECT_NE(engine.lastScan()->scanId, firstId);
}

// What the user already trashed is counted but never offered again: moving a
// project's artefacts out of a trashed project would strip it for good.
TEST_F(ScanDriverTest, NothingInsideATrashIsOffered) {
  folders_.trash = at("data/Trash").string();
  const std::vector<std::string> trashed = {
      "data/Trash/files/old",          // the user's own Trash, outside any dot-folder
      "mnt/.Trash-1000/files/copied",  // a volume's Trash
      "mnt/.Trash/1000/files/shared",  // a volume's shared Trash
      "mnt/$Recycle.Bin/S-1-5-21/gone",
  };
  for (const std::string& project : trashed) {
    file(project + "/package.json", 2);
    file(project + "/node_modules/pad/index.js", 100);
  }
  file("live/package.json", 2);
  file("live/node_modules/pad/index.js", 100);

  struct Row {
    std::string root;
    std::vector<std::string> offered;
    int64_t scanned;
  };
  const std::vector<Row> rows = {
      {"", {at("live/node_modules").string()}, int64_t{5} * 102},
      {at("data").string(), {}, 102},
      {at("data/Trash/files/old").string(), {}, 102},
      {at("mnt").string(), {}, int64_t{3} * 102},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.root);
    auto scanned = scan(row.root);
    ASSERT_TRUE(scanned) << scanned.error().message();
    std::vector<std::string> offered;
    for (const Item& item : scanned->items) {
      for (const Entry& entry : item.entries) offered.push_back(entry.path);
    }
    EXPECT_EQ(offered, row.offered);
    EXPECT_EQ(scanned->scannedBytes, row.scanned);
  }
}

// A Trash is known wherever it lies: by its layout (a session with another
// XDG_DATA_HOME keeps one where this engine does not look), at its standard
// place whatever XDG_DATA_HOME says, and where a link in the home Trash's
// place leads, records or not. A folder that merely holds "files" and "info"
// is no Trash.
TEST_F(ScanDriverTest, EveryTrashIsKnownByItsLayoutItsPlaceOrItsLink) {
  const auto project = [&](const std::string& folder) {
    file(folder + "/package.json", 2);
    file(folder + "/node_modules/pad/index.js", 100);
  };
  project("data/Trash/files/app");
  file("data/Trash/info/app.trashinfo", 60);
  project(".local/share/Trash/files/lib");
  project("kept/Trash/files/old");  // left there without a record
  project("site/files/web");
  file("site/info/about.txt", 5);
  file("site/info/web.trashinfo/x", 1);  // a folder of that name is no record
  Links links;
  ASSERT_EQ(links.symlink(home_ / "kept/Trash", home_ / "linked-trash", true), "");
  rules({rule("trashed", {home(".local/share/Trash/files/lib/node_modules")}),
         rule("whole-trash", {home("data/Trash")})});

  struct Row {
    std::string name;
    std::string trash;  // the home Trash of the engine's environment
    std::string root;
    std::vector<std::string> offered;
  };
  // Without records, only the link in the home Trash's place tells a Trash.
  const std::string recordless = "kept/Trash/files/old/node_modules";
  const std::vector<Row> rows = {
      {"another data folder's Trash",
       ".local/share/Trash",
       "",
       {recordless, "site/files/web/node_modules"}},
      {"the standard Trash, another data folder set",
       "data/Trash",
       "",
       {recordless, "site/files/web/node_modules"}},
      {"the home Trash a link", "linked-trash", "", {"site/files/web/node_modules"}},
      {"a scan inside a Trash", ".local/share/Trash", "data/Trash/files/app", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A home Trash is the Linux port's, and Wine reads a link to a folder as the folder.
    if (row.trash == "linked-trash" && nativePlatform() == Platform::windows) continue;
    folders_.trash = at(row.trash).string();
    auto scanned = scan(row.root.empty() ? "" : at(row.root).string());
    ASSERT_TRUE(scanned) << scanned.error().message();
    std::vector<std::string> offered;
    for (const Item& item : scanned->items) {
      for (const Entry& entry : item.entries) {
        offered.push_back(fs::path(entry.path).lexically_relative(home_.path()).generic_string());
      }
    }
    std::sort(offered.begin(), offered.end());
    EXPECT_EQ(offered, row.offered);
    // What lies in a Trash still counts.
    if (row.root.empty()) {
      EXPECT_EQ(scanned->scannedBytes, 4 * 102 + 60 + 5 + 1);
    }
  }
}

// Excluded folders are named absolute or relative to the scan folder; what
// lies outside it, or names nothing, excludes nothing.
TEST_F(ScanDriverTest, ExcludedFoldersAreFoundInTheScanFolder) {
  const std::string root = at("scanned").string();
  const std::string media = at("scanned/media").string();
  struct Row {
    std::string given;
    std::string expected;  // its key; empty when it excludes nothing
  };
  const Row rows[] = {
      {"media", media},
      {media, media},
      {"./media/", media},
      {"code/../media", media},
      {root, root},
      {"", ""},
      {"..", ""},
      {"../other", ""},
      {at("other/media").string(), ""},
  };
  for (const Row& row : rows) {
    const std::unordered_set<std::string> keys = excludedKeys(root, {row.given});
    if (row.expected.empty()) {
      EXPECT_TRUE(keys.empty()) << row.given;
    } else {
      EXPECT_EQ(keys, std::unordered_set<std::string>{pathKey(row.expected)}) << row.given;
    }
  }
}

// A scan asked to leave folders out counts them apart, never offers what lies
// in them and never opens them.
TEST_F(ScanDriverTest, AScanLeavesExcludedFoldersOut) {
  rules({rule("npm", {home(".npm")}), rule("pip", {home(".cache/pip")})});
  file(".npm/a", 10);
  file(".cache/pip/b", 20);
  file("Videos/film.mkv", 1000);
  file("code/app/package.json", 2);
  file("code/app/node_modules/x.js", 30);
  Engine scanner = engine();
  Context ctx;
  ScanRequest request;
  request.exclude = {"Videos", at(".cache").string(), "code/app/node_modules"};
  const Result<ActionResult> answer = scanner.handle(ctx, request);
  ASSERT_TRUE(answer) << answer.error().message();
  const ScanResult& scanned = std::get<ScanResult>(*answer);
  EXPECT_EQ(scanned.excluded, 3);
  EXPECT_EQ(scanned.skipped, 0);
  EXPECT_EQ(scanned.scannedBytes, 10 + 2);
  ASSERT_EQ(scanned.items.size(), 1u);
  EXPECT_EQ(scanned.items[0].id, "npm");
}

// An item tells how many of its bytes keep a name outside it; files that
// several of its own locations hold count once.
TEST_F(ScanDriverTest, SharedBytesTellWhatACleanCannotFree) {
  const auto link = [&](const std::string& existing, const std::string& name) {
    fs::create_directories(at(name).parent_path());
    fs::create_hard_link(at(existing), at(name));
  };
  rules({rule("store", {home("store")}), rule("pair", {home("one"), home("two")}),
         rule("plain", {home("plain")})});
  file("store/a", 100);
  file("store/b", 20);
  file("app/package.json", 2);
  link("store/a", "app/node_modules/a/index.js");
  file("app/node_modules/own.js", 3);
  file("one/x", 50);
  link("one/x", "two/x");
  file("two/y", 5);
  file("plain/z", 7);

  auto scanned = scan();
  ASSERT_TRUE(scanned) << scanned.error().message();
  std::map<std::string, std::pair<int64_t, int64_t>> sizes;  // id -> bytes, shared
  for (const Item& item : scanned->items) {
    sizes[item.kind == ItemKind::project ? "app" : item.id] = {item.bytes, item.sharedBytes};
  }
  EXPECT_EQ(sizes["store"], std::make_pair(int64_t{120}, int64_t{100}));
  EXPECT_EQ(sizes["app"], std::make_pair(int64_t{103}, int64_t{100}));
  EXPECT_EQ(sizes["pair"], std::make_pair(int64_t{55}, int64_t{0}));
  EXPECT_EQ(sizes["plain"], std::make_pair(int64_t{7}, int64_t{0}));
  EXPECT_EQ(scanned->scannedBytes, 120 + 2 + 3 + 55 + 7);
  // The clean needs the targets only, not the files behind these numbers.
  for (const auto& [id, targets] : plan_->targets) {
    for (const MeasuredTarget& target : targets) EXPECT_TRUE(target.shared.empty()) << id;
  }
#ifndef _WIN32
  // The same on the disk, as du counts it over the same folders together.
  const auto du = [&](std::vector<std::string> paths) -> int64_t {
    ChildProcess::Options options;
    options.args = {"-s", "-B1", "--total"};
    for (const std::string& path : paths) options.args.push_back(at(path).string());
    const RunResult ran = runProcess("/usr/bin/du", options, "");
    EXPECT_EQ(ran.status, 0) << ran.err;
    const size_t last = ran.out.rfind('\n', ran.out.size() - 2);
    return std::stoll(ran.out.substr(last == std::string::npos ? 0 : last + 1));
  };
  std::map<std::string, std::pair<int64_t, int64_t>> disk;  // id -> disk bytes, shared
  for (const Item& item : scanned->items) {
    disk[item.kind == ItemKind::project ? "app" : item.id] = {item.diskBytes, item.sharedDiskBytes};
  }
  EXPECT_EQ(disk["store"], std::make_pair(du({"store"}), du({"store/a"})));
  EXPECT_EQ(disk["app"], std::make_pair(du({"app/node_modules"}), du({"store/a"})));
  EXPECT_EQ(disk["pair"], std::make_pair(du({"one", "two"}), int64_t{0}));
  EXPECT_EQ(disk["plain"].first, du({"plain"}));
  EXPECT_EQ(scanned->scannedDiskBytes, du({"."}));
  EXPECT_EQ(scanned->scannedDiskBytes, scanned->root.diskBytes);
#endif
}

// Files whose names all lie in several movable locations are freed only when
// all of them move: the scan says which, and how much, and leaves out every
// file that keeps a name anywhere else.
TEST_F(ScanDriverTest, FilesSharedOnlyBetweenLocationsAreNamedWithThem) {
  const auto link = [&](const std::string& existing, const std::string& name) {
    fs::create_directories(at(name).parent_path());
    fs::create_hard_link(at(existing), at(name));
  };
  rules({rule("store", {home("store")}), rule("pair", {home("one"), home("two")})});
  file("store/a", 100);
  file("store/b", 20);
  file("store/c", 30);
  file("app/package.json", 2);
  link("store/a", "app/node_modules/a/index.js");
  link("store/c", "app/node_modules/c/index.js");
  link("store/c", "outside/c");
  file("one/x", 50);
  link("one/x", "two/x");
  file("two/y", 5);

  auto scanned = scan();
  ASSERT_TRUE(scanned) << scanned.error().message();
  const std::string store = at("store").string();
  const std::string modules = at("app/node_modules").string();
  const std::string one = at("one").string();
  const std::string two = at("two").string();
  std::map<std::string, int64_t> entryShared;
  for (const Item& item : scanned->items) {
    for (const Entry& entry : item.entries) entryShared[entry.path] = entry.sharedBytes;
  }
  EXPECT_EQ(entryShared[store], 130);
  EXPECT_EQ(entryShared[modules], 130);
  EXPECT_EQ(entryShared[one], 50);
  EXPECT_EQ(entryShared[two], 50);
  // store/c has a name outside every location, so no move frees it.
  std::vector<std::pair<std::vector<std::string>, int64_t>> shared;
  for (const SharedBetween& between : scanned->sharedBetween) {
    std::vector<std::string> paths = between.paths;
    std::sort(paths.begin(), paths.end());
    shared.emplace_back(paths, between.bytes);
  }
  std::vector<std::string> storeAndModules = {store, modules};
  std::sort(storeAndModules.begin(), storeAndModules.end());
  EXPECT_EQ(shared, (std::vector<std::pair<std::vector<std::string>, int64_t>>{
                        {storeAndModules, 100}, {{one, two}, 50}}));
  for (const auto& [id, targets] : plan_->targets) {
    for (const MeasuredTarget& target : targets) EXPECT_TRUE(target.shared.empty()) << id;
  }
}

// A case-sensitive folder may hold "Web" and "web", two projects.
TEST_F(ScanDriverTest, ProjectsWhosePathsDifferOnlyInCaseAreTwoItems) {
  file("case/Web/package.json", 2);
  file("case/Web/node_modules/a.js", 18000);
  if (const std::string failure = makeCaseTwin(at("case/web")); !failure.empty()) {
    GTEST_SKIP() << failure;
  }
  file("case/web/package.json", 2);
  file("case/web/node_modules/b.js", 15000);
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(run);
    auto scanned = scan();
    ASSERT_TRUE(scanned) << scanned.error().message();
    std::map<std::string, const Item*> byTitle;
    for (const Item& item : scanned->items) byTitle[item.title] = &item;
    ASSERT_EQ(byTitle.size(), 2u);
    ASSERT_TRUE(byTitle.contains("Web") && byTitle.contains("web"));
    EXPECT_EQ(byTitle["Web"]->bytes, 18000);
    EXPECT_EQ(byTitle["web"]->bytes, 15000);
    EXPECT_EQ(byTitle["web"]->entries.at(0).path, at("case/web/node_modules").string());
    EXPECT_NE(byTitle["Web"]->id, byTitle["web"]->id);
    EXPECT_EQ(plan_->targets.size(), 2u);
  }
}

// The Windows shell takes a path as text and Win32 rewrites some names: a
// project "app." beside "app" would have the shell move the wrong folder, so
// the scan shows it locked with the reason. Linux takes every name as it is.
TEST_F(ScanDriverTest, ItemsTheWindowsShellCannotAddressAreLockedWithTheReason) {
  // Deep enough that the artefact's path passes the shell's 259 units.
  const std::string deep = "deep/" + std::string(120, 'd') + "/" + std::string(120, 'e');
  for (const std::string& project :
       {std::string("app"), std::string("app."), std::string("build-x "), deep}) {
    ASSERT_EQ(writeFileAsNamed(at(project + "/package.json"), "{}"), "");
    ASSERT_EQ(writeFileAsNamed(at(project + "/node_modules/x/index.js"), std::string(10, 'x')), "");
  }
  auto scanned = scan();
  ASSERT_TRUE(scanned) << scanned.error().message();
  std::map<std::string, const Item*> byTitle;
  for (const Item& item : scanned->items) byTitle[item.title] = &item;
  ASSERT_EQ(byTitle.size(), 4u);

  struct Row {
    std::string title;
    std::string project;
    std::optional<LockReason> windows;
  };
  const Row rows[] = {
      {"app", "app", std::nullopt},
      {"app.", "app.", LockReason::windowsName},
      {"build-x ", "build-x ", LockReason::windowsName},
      {std::string(120, 'e'), deep, LockReason::pathTooLong},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.title);
    ASSERT_TRUE(byTitle.contains(row.title));
    const Item& item = *byTitle[row.title];
#ifdef _WIN32
    const std::optional<LockReason> expected = row.windows;
#else
    const std::optional<LockReason> expected = std::nullopt;
#endif
    EXPECT_EQ(item.cleanable, !expected);
    EXPECT_EQ(plan_->targets.contains(item.id), !expected);
    if (expected) {
      ASSERT_TRUE(item.lockedBy);
      EXPECT_EQ(item.lockedBy->reason, *expected);
      EXPECT_EQ(item.lockedBy->path, at(row.project + "/node_modules").string());
    } else {
      EXPECT_FALSE(item.lockedBy);
    }
  }
}

// Volumes with 128-bit file ids (ReFS, Dev Drives) can give two files the
// same low 64 bits: only the whole id says whether two targets hold one file.
TEST(ItemSizesTest, FilesWithSeveralNamesAreOneFileOnlyWhenTheirWholeIdsMatch) {
  const auto target = [](const std::string& path, int64_t bytes, uint64_t low, uint64_t high) {
    MeasuredTarget measured;
    measured.entry = Entry{path, path, bytes};
    measured.safe = true;
    measured.sharedBytes = 40;
    measured.shared = {SharedFile{low, high, 40, 1, 2}};
    return measured;
  };
  struct Row {
    std::string name;
    uint64_t low, high;
    int64_t bytes;
    int64_t sharedBytes;
  };
  const Row rows[] = {
      {"the same file in both", 11, 3, 100 + 60 - 40, 0},
      {"the low halves alike, the high ones not", 11, 4, 160, 80},
      {"the high halves alike, the low ones not", 12, 3, 160, 80},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScanResult result;
    TargetsById plan;
    Item item;
    item.id = "both";
    addItem(result, plan, item, {target("/a", 100, 11, 3), target("/b", 60, row.low, row.high)});
    ASSERT_EQ(result.items.size(), 1u);
    EXPECT_EQ(result.items[0].bytes, row.bytes);
    EXPECT_EQ(result.items[0].sharedBytes, row.sharedBytes);
  }
}

}  // namespace
}  // namespace dravik::test
