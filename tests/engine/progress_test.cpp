// Progress of a scan: the walk's counters, the reporter that samples them, and
// the engine's scan request that asks for them.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "catalog/catalog_store.h"
#include "engine/engine.h"
#include "engine/progress.h"
#include "paths/path_rules.h"
#include "scan/scan_counters.h"
#include "support/links.h"
#include "support/temp_dir.h"

namespace dravik::test {
namespace {

using namespace std::chrono_literals;

// Keeps the scan lines it is given; a test can wait for the next one.
class RecordedProgress : public ProgressSink {
 public:
  void report(const ScanProgress& progress) override {
    std::lock_guard guard(lock_);
    lines_.push_back(progress);
    changed_.notify_all();
  }
  void report(const CleanProgress&) override { ADD_FAILURE() << "a scan reported a clean step"; }

  std::vector<ScanProgress> lines() {
    std::lock_guard guard(lock_);
    return lines_;
  }
  // Waits until there are `count` lines; false after a generous while.
  bool waitFor(size_t count) {
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, 10s, [&] { return lines_.size() >= count; });
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<ScanProgress> lines_;
};

platform::Listing listingOf(int files) {
  platform::Listing listing;
  for (int i = 0; i < files; ++i) listing.entries.push_back({.type = platform::EntryType::file});
  listing.entries.push_back({.type = platform::EntryType::folder});
  return listing;
}

TEST(ScanReporterTest, FirstLineAtOnceThenOnlyChangesAndNothingAfterFinish) {
  ScanCounters counters;
  RecordedProgress sink;
  ScanReporter reporter(counters, sink);

  // The first line is a sign of life even with nothing counted yet.
  ASSERT_TRUE(sink.waitFor(1));
  EXPECT_EQ(sink.lines()[0], ScanProgress{});
  // Nothing new, nothing said: two more intervals pass without a line.
  std::this_thread::sleep_for(2 * ScanReporter::interval + 50ms);
  EXPECT_EQ(sink.lines().size(), 1u);

  counters.addFolder("/a", listingOf(3), 30);
  ASSERT_TRUE(sink.waitFor(2));
  EXPECT_EQ(sink.lines()[1], (ScanProgress{1, 3, 30, "/a"}));

  // Whatever the thread managed meanwhile, the last line is the final count.
  counters.addFolder("/a/b", listingOf(2), 12);
  reporter.finish(true);
  const std::vector<ScanProgress> finished = sink.lines();
  EXPECT_EQ(finished.back(), (ScanProgress{2, 5, 42, "/a/b"}));
  std::this_thread::sleep_for(2 * ScanReporter::interval);
  EXPECT_EQ(sink.lines().size(), finished.size());
}

TEST(ScanReporterTest, AFailedScanGetsNoFinalLine) {
  ScanCounters counters;
  RecordedProgress sink;
  ScanReporter reporter(counters, sink);
  counters.addFolder("/a", listingOf(1), 1);
  reporter.finish(false);
  std::this_thread::sleep_for(2 * ScanReporter::interval);
  EXPECT_TRUE(sink.lines().empty());
}

TEST(ScanCountersTest, BytesStopAtTheLargestSizeLikeTheWalksTotals) {
  ScanCounters counters;
  counters.addFolder("/a", listingOf(1), std::numeric_limits<int64_t>::max() - 1);
  counters.addFolder("/b", listingOf(1), 5);
  EXPECT_EQ(counters.sample().bytes, std::numeric_limits<int64_t>::max());
}

class ScanProgressTest : public ::testing::Test {
 protected:
  ScanProgressTest() {
    folders_.home = home_.str();
    folders_.roots["home"] = home_.str();
    folders_.state = (home_ / "state").make_preferred().string();
  }
  // An engine whose catalogue check is not due, so its scans read only the tree.
  Engine engine() const {
    auto catalog = std::make_unique<CatalogStore>();
    catalog->platform = folders_.platform();
    catalog->checked = std::chrono::system_clock::now();
    return Engine(folders_, std::move(catalog), nullptr);
  }

  TempDir home_;
  Links links_;
  PlatformPaths folders_{nativePlatform()};
};

// Counts that only grow, end at the response's own totals, and name folders
// of the scanned tree; what the walk may not list is not counted.
TEST_F(ScanProgressTest, CountsGrowAndEndAtTheResponseTotals) {
  int64_t bytes = 0;
  for (int f = 0; f < 40; ++f) {
    for (int i = 0; i < 25; ++i) {
      const std::string content(static_cast<size_t>(f * 25 + i), 'x');
      writeFile(home_ / "tree" / ("f" + std::to_string(f)) / ("file" + std::to_string(i)), content);
      bytes += static_cast<int64_t>(content.size());
    }
  }
  writeFile(home_ / "tree" / ".ssh" / "id", "private");
  ASSERT_EQ(links_.symlink(home_ / "tree" / "f0" / "file0", home_ / "tree" / "link", false), "");
  // Under Wine the link reads as the (empty) file itself.
  const int64_t linkFiles = fileLinksVisible() ? 0 : 1;
  Engine engine = this->engine();
  Context ctx;
  RecordedProgress sink;
  ScanRequest request{(home_ / "tree").make_preferred().string()};
  request.progress = true;

  const auto answer = engine.handle(ctx, request, &sink);

  ASSERT_TRUE(answer.has_value()) << answer.error().message();
  const ScanResult& result = std::get<ScanResult>(*answer);
  const std::vector<ScanProgress> lines = sink.lines();
  ASSERT_FALSE(lines.empty());
  for (size_t i = 1; i < lines.size(); ++i) {
    EXPECT_GE(lines[i].folders, lines[i - 1].folders);
    EXPECT_GE(lines[i].files, lines[i - 1].files);
    EXPECT_GE(lines[i].bytes, lines[i - 1].bytes);
  }
  for (const ScanProgress& line : lines) {
    EXPECT_TRUE(line.path.empty() || containsPath(request.root, line.path)) << line.path;
  }
  // The scan folder and its 40 folders; ".ssh" is not listed, the link is no file.
  EXPECT_EQ(lines.back(), (ScanProgress{41, 1000 + linkFiles, bytes, lines.back().path}));
  EXPECT_EQ(lines.back().bytes, result.scannedBytes);
}

// A file with several names counts once in the answer and not at all in the
// progress, so the last line's bytes never pass the answer's.
TEST_F(ScanProgressTest, AFileWithSeveralNamesIsLeftOutOfTheBytes) {
  writeFile(home_ / "app" / "package.json", "{}");
  writeFile(home_ / "app" / "src" / "main.js", std::string(100, 'x'));
  writeFile(home_ / "app" / "node_modules" / "a" / "index.js", std::string(1000, 'x'));
  std::filesystem::create_directories(home_ / "app" / "node_modules" / "b");
  std::filesystem::create_hard_link(home_ / "app" / "node_modules" / "a" / "index.js",
                                    home_ / "app" / "node_modules" / "b" / "index.js");
  Engine engine = this->engine();
  Context ctx;
  RecordedProgress sink;
  ScanRequest request{(home_ / "app").make_preferred().string()};
  request.progress = true;

  const auto answer = engine.handle(ctx, request, &sink);

  ASSERT_TRUE(answer.has_value()) << answer.error().message();
  const ScanResult& result = std::get<ScanResult>(*answer);
  EXPECT_EQ(result.scannedBytes, 2 + 100 + 1000);
  const std::vector<ScanProgress> lines = sink.lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().files, 4);
  EXPECT_EQ(lines.back().bytes, 2 + 100);
}

// The recommendations found so far end at the answer's: its items and the
// sum of their bytes, the files several of them share included.
TEST_F(ScanProgressTest, ItemsFoundEndAtTheAnswersItems) {
  for (const char* project : {"a", "b"}) {
    writeFile(home_ / project / "package.json", "{}");
    writeFile(home_ / project / "node_modules" / "dep" / "index.js", std::string(500, 'x'));
  }
  std::filesystem::create_hard_link(home_ / "a" / "node_modules" / "dep" / "index.js",
                                    home_ / "b" / "node_modules" / "dep" / "linked.js");
  Engine engine = this->engine();
  Context ctx;
  RecordedProgress sink;
  ScanRequest request{home_.str()};
  request.progress = true;

  const auto answer = engine.handle(ctx, request, &sink);

  ASSERT_TRUE(answer.has_value()) << answer.error().message();
  const ScanResult& result = std::get<ScanResult>(*answer);
  ASSERT_EQ(result.items.size(), 2u);
  const std::vector<ScanProgress> lines = sink.lines();
  ASSERT_FALSE(lines.empty());
  for (size_t i = 1; i < lines.size(); ++i) {
    EXPECT_GE(lines[i].items, lines[i - 1].items);
    EXPECT_GE(lines[i].itemBytes, lines[i - 1].itemBytes);
  }
  EXPECT_EQ(lines.back().items, 2);
  EXPECT_EQ(lines.back().itemBytes, result.items[0].bytes + result.items[1].bytes);
  EXPECT_EQ(lines.back().itemBytes, 500 + 500 + 500);
}

TEST_F(ScanProgressTest, NoLinesUnlessAskedAndGiven) {
  writeFile(home_ / "a" / "x", "x");
  Engine engine = this->engine();
  Context ctx;
  RecordedProgress sink;
  ASSERT_TRUE(engine.handle(ctx, ScanRequest{home_.str()}, &sink));
  ScanRequest asked{home_.str()};
  asked.progress = true;
  ASSERT_TRUE(engine.handle(ctx, asked, nullptr));
  EXPECT_TRUE(sink.lines().empty());
}

}  // namespace
}  // namespace dravik::test
