// The folder walk on real trees: totals, the shape of the size tree, known
// locations and what the walk may not read.
#include <algorithm>
#include <filesystem>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "scan/categories.h"
#include "scan/scan_counters.h"
#include "support/walk_fixture.h"

namespace dravik::test {
namespace {

namespace fs = std::filesystem;

constexpr int64_t mib16 = int64_t{16} * 1024 * 1024;

void sparseFile(const fs::path& path, int64_t bytes) {
  writeFile(path, "");
  fs::resize_file(path, static_cast<uintmax_t>(bytes));
}

std::vector<std::string> names(const Node& node) {
  std::vector<std::string> result;
  for (const Node& c : node.children) result.push_back(c.name);
  return result;
}

using WalkTest = WalkFixture;

TEST_F(WalkTest, NodesKeepTheLargest22ChildrenBySizeThenName) {
  for (int i = 1; i <= 30; ++i) file(fs::path("many") / ("d" + std::to_string(i)) / "f", i);
  folder("many/empty");
  file("many/zeros/empty-file", 0);
  // Equal sizes: byte order puts a capital before any small letter.
  file("ties/alpha/f", 5);
  file("ties/Zed/f", 5);
  file("ties/beta/f", 5);
  file("ties/big/f", 6);

  const WalkResult result = walk();
  ASSERT_TRUE(result.node);
  EXPECT_TRUE(result.complete);
  EXPECT_EQ(result.bytes, 465 + 21);
  EXPECT_EQ(result_.skipped, 0);
  EXPECT_FALSE(result_.rootError);

  const Node* many = child(*result.node, {"many"});
  ASSERT_NE(many, nullptr);
  EXPECT_EQ(many->bytes, 465);
  ASSERT_EQ(many->children.size(), 22u);
  for (size_t i = 0; i < 22; ++i) {
    EXPECT_EQ(many->children[i].bytes, static_cast<int64_t>(30 - i));
    EXPECT_EQ(many->children[i].name, "d" + std::to_string(30 - i));
  }
  const Node* ties = child(*result.node, {"ties"});
  ASSERT_NE(ties, nullptr);
  EXPECT_EQ(names(*ties), (std::vector<std::string>{"big", "Zed", "alpha", "beta"}));
  EXPECT_EQ(names(*result.node), (std::vector<std::string>{"many", "ties"}));
  EXPECT_EQ(result.node->name, "root");
  EXPECT_EQ(result.node->path, rootPath().string());
  EXPECT_EQ(child(*result.node, {"many", "d7", "f"}), nullptr);
}

TEST_F(WalkTest, LargeFilesGetNodesOnlyInTheTopFourLevels) {
  struct Row {
    fs::path file;
    int64_t bytes;
    bool node;
  };
  const std::vector<Row> rows = {
      {"top.iso", mib16, true},
      {"a/b/c/at-depth-3.iso", mib16, true},
      {"a/b/c/d/at-depth-4.iso", mib16, false},
      {"a/just-below.iso", mib16 - 1, false},
  };
  int64_t total = 0;
  for (const Row& row : rows) {
    sparseFile(at(row.file), row.bytes);
    total += row.bytes;
  }
  const WalkResult result = walk();
  ASSERT_TRUE(result.node);
  EXPECT_EQ(result.bytes, total);
  for (const Row& row : rows) {
    std::vector<std::string> steps;
    for (const auto& element : row.file) steps.push_back(element.string());
    const Node* current = &*result.node;
    for (const std::string& step : steps) current = current ? child(*current, {step}) : nullptr;
    if (!row.node) {
      EXPECT_EQ(current, nullptr) << row.file;
      continue;
    }
    ASSERT_NE(current, nullptr) << row.file;
    EXPECT_EQ(current->category, Category::media);
    EXPECT_EQ(current->bytes, row.bytes);
    EXPECT_EQ(current->path, at(row.file).string());
    EXPECT_TRUE(current->children.empty());
  }
}

TEST_F(WalkTest, FoldersBelowDepthFourAreCountedWithoutNodes) {
  file("a/b/c/d/e/f/known/x", 7);
  file("a/b/c/d/e/y", 3);
  know("a/b/c/d/e/f/known");
  const WalkResult result = walk();
  ASSERT_TRUE(result.node);
  EXPECT_EQ(result.bytes, 10);
  const Node* d = child(*result.node, {"a", "b", "c", "d"});
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->bytes, 10);
  EXPECT_TRUE(d->children.empty());
  const MeasuredTarget* known = measured("a/b/c/d/e/f/known");
  ASSERT_NE(known, nullptr);
  EXPECT_EQ(known->entry.bytes, 7);
  EXPECT_TRUE(known->safe);
}

TEST_F(WalkTest, KnownLocationsAreSafeOnlyWhenWhollyRead) {
  struct Row {
    std::string name;
    int64_t bytes;
    bool safe;
    int skipped;
    int links = 0;
  };
  std::vector<Row> rows;
  file("plain/a", 10);
  file("plain/sub/b", 5);
  know("plain");
  rows.push_back({"plain", 15, true, 0});

  file("with-git/a", 10);
  file("with-git/.git/objects/x", 100);
  know("with-git");
  rows.push_back({"with-git", 10, false, 1});

  file("detect-only/a", 4);
  know("detect-only", Category::packages, true);
  rows.push_back({"detect-only", 4, false, 0});

  file("folder-link/a", 3);
  file("outside-target/big", 1000);
  ASSERT_TRUE(makeSymlink(at("outside-target"), at("folder-link/link"), true));
  know("folder-link");
  rows.push_back({"folder-link", 3, false, 0, 1});

  if (fileLinksVisible()) {
    file("file-link/a", 3);
    ASSERT_TRUE(makeSymlink(at("outside-target/big"), at("file-link/link"), false));
    know("file-link");
    rows.push_back({"file-link", 3, true, 0, 1});
  }

  file("known-file.bin", 9);
  know("known-file.bin");
  rows.push_back({"known-file.bin", 9, true, 0});
  file("detect-only-file.bin", 2);
  know("detect-only-file.bin", Category::packages, true);
  rows.push_back({"detect-only-file.bin", 2, false, 0});

  // Swapped for a file after its parent's listing: it cannot be opened.
  file("unreadable-parent/ok", 6);
  file("unreadable-parent/gone/x", 50);
  know("unreadable-parent");
  rows.push_back({"unreadable-parent", 6, false, 1});
  options_.onFolder = [&](const std::string& path) {
    if (path == at("unreadable-parent/gone").string()) {
      fs::remove_all(path);
      writeFile(path, "now a file");
    }
  };

  const WalkResult result = walk();
  int skipped = 0;
  int links = 0;
  for (const Row& row : rows) {
    const MeasuredTarget* target = measured(row.name);
    ASSERT_NE(target, nullptr) << row.name;
    EXPECT_EQ(target->entry.bytes, row.bytes) << row.name;
    EXPECT_EQ(target->entry.path, at(row.name).string()) << row.name;
    EXPECT_EQ(target->entry.name, row.name) << row.name;
    EXPECT_EQ(target->safe, row.safe) << row.name;
    EXPECT_TRUE(target->info && target->info->identity) << row.name;
    skipped += row.skipped;
    links += row.links;
  }
  EXPECT_EQ(result_.measurements.size(), rows.size());
  EXPECT_EQ(result_.skipped, skipped + links);
  EXPECT_EQ(result_.links, links);
  EXPECT_FALSE(result.complete);
  ASSERT_TRUE(result.node);
  EXPECT_TRUE(child(*result.node, {"plain"})->known);
  EXPECT_TRUE(child(*result.node, {"plain", "sub"})->known);
  EXPECT_FALSE(child(*result.node, {"outside-target"})->known);
}

// A sync client's placeholder reads on Windows as what its attributes and tag
// say; no file system here can make one, so the listing is shown one.
TEST_F(WalkTest, CloudPlaceholdersAreNeverMeasuredAndLeaveTheirFolderIncomplete) {
  constexpr uint32_t recallOnDataAccess = 0x400000, reparse = 0x400, folderBit = 0x10;
  constexpr int64_t placeholderHeld = int64_t{1} << 30;
  file("synced/own.txt", 10);
  file("synced/placeholder.bin", 1000);
  know("synced");
  file("synced-tree/own.txt", 4);
  file("synced-tree/placeholder/inside.bin", 500);
  know("synced-tree");
  file("plain/own.txt", 7);
  know("plain");
  file("app/package.json", 2);
  file("app/node_modules/own.js", 3);
  file("app/node_modules/placeholder.js", 300);
  options_.onListing = [](const std::string&, platform::Listing& listing) {
    for (platform::DirEntry& entry : listing.entries) {
      if (listing.name(entry) != "placeholder.bin" && listing.name(entry) != "placeholder.js" &&
          listing.name(entry) != "placeholder") {
        continue;
      }
      const bool isFolder = entry.type == platform::EntryType::folder;
      entry.type = isFolder ? platform::windowsEntryType(folderBit | reparse, 0x9000601A)
                            : platform::windowsEntryType(recallOnDataAccess, 0);
      // What the volume holds of it here, whatever its length says.
      entry.diskSize = placeholderHeld;
    }
  };

  const WalkResult result = walk();
  struct Row {
    std::string name;
    int64_t bytes;
    bool safe;
  };
  const Row rows[] = {{"synced", 10, false}, {"synced-tree", 4, false}, {"plain", 7, true}};
  for (const Row& row : rows) {
    const MeasuredTarget* target = measured(row.name);
    ASSERT_NE(target, nullptr) << row.name;
    EXPECT_EQ(target->entry.bytes, row.bytes) << row.name;
    EXPECT_EQ(target->safe, row.safe) << row.name;
    // A placeholder's space here counts on the disk, though its length does not.
    const int64_t held = row.name == "plain" ? 0 : placeholderHeld;
    EXPECT_GE(target->entry.diskBytes, held) << row.name;
    EXPECT_LT(target->entry.diskBytes, held + (int64_t{1} << 20)) << row.name;
  }
  ASSERT_EQ(result_.projects.size(), 1u);
  const Project& app = result_.projects.begin()->second;
  ASSERT_EQ(app.entries.size(), 1u);
  EXPECT_EQ(app.entries[0].entry.bytes, 3);
  EXPECT_FALSE(app.entries[0].safe);
  EXPECT_EQ(result_.skipped, 3);
  EXPECT_EQ(result.bytes, 10 + 4 + 7 + 2 + 3);
  EXPECT_FALSE(result.complete);
}

// What the disk holds of written files is at least their length, on every
// volume these tests run on, whatever the platform reports it from.
TEST_F(WalkTest, WrittenFilesTakeAtLeastTheirLengthOnTheDisk) {
  file("data/a.bin", 100000);
  file("data/deep/b.bin", 200000);
  know("data/a.bin");
  const WalkResult result = walk();
  ASSERT_TRUE(result.node);
  const Node* data = child(*result.node, {"data"});
  ASSERT_NE(data, nullptr);
  EXPECT_GE(data->diskBytes, 300000);
  EXPECT_GE(result.diskBytes, data->diskBytes);
  EXPECT_EQ(result.node->diskBytes, result.diskBytes);
  const MeasuredTarget* a = measured("data/a.bin");
  ASSERT_NE(a, nullptr);
  EXPECT_GE(a->entry.diskBytes, 100000);
  EXPECT_LT(a->entry.diskBytes, 100000 + (int64_t{1} << 20));
}

TEST_F(WalkTest, LinksAreNeitherFollowedNorCounted) {
  writeFile(dir_ / "outside" / "big", std::string(1000, 'x'));
  file("own", 1);
  ASSERT_TRUE(makeSymlink(dir_ / "outside", at("to-outside"), true));
  const WalkResult result = walk();
  EXPECT_EQ(result.bytes, 1);
  EXPECT_EQ(result_.links, 1);
  EXPECT_EQ(result_.skipped, 1);
  EXPECT_FALSE(result.complete);
}

TEST_F(WalkTest, CategoriesFlowDownUntilAKnownLocation) {
  file("Projects/app/src/main.c", 1);
  file("Projects/Music/song", 1);
  file("Projects/sdk/bin/tool", 1);
  know("Projects/sdk", Category::sdks);
  file("Projects/other-known/Movies/x", 1);
  know("Projects/other-known", Category::other);
  const WalkResult result = walk(at("Projects"));
  ASSERT_TRUE(result.node);
  const Node& root = *result.node;
  EXPECT_EQ(root.category, Category::code);
  EXPECT_EQ(child(root, {"app"})->category, Category::code);
  EXPECT_EQ(child(root, {"app", "src"})->category, Category::code);
  EXPECT_EQ(child(root, {"Music"})->category, Category::code);
  EXPECT_EQ(child(root, {"sdk"})->category, Category::sdks);
  EXPECT_EQ(child(root, {"sdk", "bin"})->category, Category::sdks);
  EXPECT_TRUE(child(root, {"sdk", "bin"})->known);
  // A known location of category "other" takes its own name's category.
  EXPECT_EQ(child(root, {"other-known"})->category, Category::other);
  EXPECT_EQ(child(root, {"other-known", "Movies"})->category, Category::media);
  EXPECT_EQ(folderCategory("NODE_MODULES"), Category::packages);
  EXPECT_EQ(folderCategory(".Ollama"), Category::ai);
  EXPECT_EQ(folderCategory("Containers"), Category::containers);
  EXPECT_EQ(folderCategory("codes"), Category::other);
}

TEST_F(WalkTest, RootThatCannotBeReadFailsThroughRootError) {
  // A private root is not read at all, and that is no failure.
  file(".ssh/id_ed25519", 10);
  const WalkResult privateRoot = walk(at(".ssh"));
  ASSERT_TRUE(privateRoot.node);
  EXPECT_EQ(privateRoot.node->bytes, 0);
  EXPECT_TRUE(privateRoot.node->children.empty());
  EXPECT_EQ(result_.skipped, 1);
  EXPECT_FALSE(result_.rootError);

  // A root handle that cannot list (here: one that is not open) fails the root.
  WalkInput unreadable;
  unreadable.root = rootPath().string();
  const platform::Directory closed;
  unreadable.folder = &closed;
  const WalkResult failed = walkFolder(ctx_, unreadable);
  ASSERT_TRUE(failed.node);
  EXPECT_EQ(failed.bytes, 0);
  EXPECT_FALSE(failed.complete);
  EXPECT_EQ(failed.skipped, 1);
  ASSERT_TRUE(failed.rootError);
  EXPECT_TRUE(failed.rootError->message().starts_with("read " + unreadable.root + ": "))
      << failed.rootError->message();
}

// An excluded folder is never opened: one that cannot be opened adds nothing
// to what could not be read, and what lies in it counts for nothing, is never
// measured and keeps whatever holds it from being moved whole.
TEST_F(WalkTest, ExcludedFoldersAreNeverEntered) {
  file("own", 1);
  file("media/film.mkv", 1000);
  file("cache/a", 10);
  file("cache/keep/b", 20);
  know("cache");
  file("deep/er/still/x", 5);
  file("deep/er/still/excluded/y", 50);
  file("app/package.json", 2);
  file("app/node_modules/dep/index.js", 300);
  file("unreadable/z", 7);
  for (const char* excluded : {"media", "cache/keep", "deep/er/still/excluded", "app/node_modules",
                               "unreadable", "not-there"}) {
    input_.excluded.insert(pathKey(at(excluded).string()));
  }
  know("app/node_modules/dep");
  // Swapped for a file once the scan folder is listed: opening it would fail.
  options_.onListing = [&](const std::string& path, platform::Listing&) {
    if (path != rootPath().string()) return;
    fs::remove_all(at("unreadable"));
    writeFile(at("unreadable"), "now a file");
  };
  std::vector<std::string> visited;
  std::mutex visitedLock;
  options_.onFolder = [&](const std::string& path) {
    std::lock_guard guard(visitedLock);
    visited.push_back(path);
  };
  const WalkResult result = walk();
  ASSERT_TRUE(result.node);
  EXPECT_EQ(result.bytes, 1 + 10 + 5 + 2);
  EXPECT_EQ(result.excluded, 5);
  EXPECT_EQ(result.skipped, 0);
  EXPECT_FALSE(result.complete);
  EXPECT_EQ(child(*result.node, {"media"}), nullptr);
  const MeasuredTarget* cache = measured("cache");
  ASSERT_NE(cache, nullptr);
  EXPECT_EQ(cache->entry.bytes, 10);
  EXPECT_FALSE(cache->safe);
  EXPECT_EQ(measured("app/node_modules/dep"), nullptr);
  EXPECT_TRUE(result.projects.empty());
  // Nothing below an excluded folder is visited.
  for (const std::string& path : visited) {
    EXPECT_FALSE(containsPath(at("media").string(), path) && path != at("media").string()) << path;
    EXPECT_FALSE(containsPath(at("app/node_modules").string(), path) &&
                 path != at("app/node_modules").string())
        << path;
  }
}

// The scan folder itself excluded: nothing is listed.
TEST_F(WalkTest, AnExcludedScanFolderIsNotListed) {
  file("a/b", 4);
  input_.excluded.insert(pathKey(rootPath().string()));
  const WalkResult result = walk();
  EXPECT_EQ(result.bytes, 0);
  EXPECT_EQ(result.excluded, 1);
  EXPECT_EQ(result.skipped, 0);
  EXPECT_FALSE(result.rootError);
}

// Recommendations are counted as the walk finds them: a rule's first location
// that holds anything, a project once done, each with the bytes of its files
// that keep no name elsewhere.
TEST_F(WalkTest, ItemsFoundSoFarGrowWhileTheWalkGoes) {
  for (const auto& [project, size] : {std::pair{"a", 100}, {"b", 200}, {"c", 300}}) {
    file(std::string(project) + "/package.json", 2);
    file(std::string(project) + "/node_modules/dep/index.js", static_cast<size_t>(size));
  }
  fs::create_hard_link(at("b/node_modules/dep/index.js"), at("c/node_modules/dep/linked.js"));
  file("k1/x", 10);
  file("k2/x", 20);
  file("k3/x", 40);
  file("empty/nothing", 0);
  const auto knowAs = [&](const std::string& relative, size_t rule) {
    know(relative);
    input_.known[pathKey(at(relative).string())].rule = rule;
  };
  knowAs("k1", 0);
  knowAs("k2", 0);
  knowAs("k3", 1);
  knowAs("empty", 2);
  ScanCounters counters;
  options_.counters = &counters;
  options_.threads = 1;
  std::vector<ScanProgress> samples;
  options_.onFolder = [&](const std::string&) { samples.push_back(counters.sample()); };
  walk();
  samples.push_back(counters.sample());
  for (size_t i = 1; i < samples.size(); ++i) {
    EXPECT_GE(samples[i].items, samples[i - 1].items);
    EXPECT_GE(samples[i].itemBytes, samples[i - 1].itemBytes);
  }
  // Three projects and two rules; b's file, which c links too, is shared in both.
  EXPECT_EQ(samples.back().items, 5);
  EXPECT_EQ(samples.back().itemBytes, 100 + 300 + 10 + 20 + 40);
  const auto during = std::find_if(samples.begin(), samples.end() - 1,
                                   [](const ScanProgress& sample) { return sample.items > 0; });
  EXPECT_NE(during, samples.end() - 1) << "nothing was counted before the walk ended";
}

TEST_F(WalkTest, CancellationStopsAtTheNextFolder) {
  for (int i = 0; i < 20; ++i) file(fs::path("f" + std::to_string(i)) / "x", 1);
  int visited = 0;
  options_.threads = 1;  // visits in a fixed order
  options_.onFolder = [&](const std::string&) {
    if (++visited == 5) ctx_.cancel();
  };
  const WalkResult result = walk();
  EXPECT_EQ(visited, 5);
  EXPECT_FALSE(result.node);
  EXPECT_FALSE(result.complete);
}

}  // namespace
}  // namespace dravik::test
