// The walk gives the same result whatever the number of threads that walk.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "support/allocations/failing_allocations.h"
#include "support/host.h"
#include "support/walk_fixture.h"

namespace dravik::test {
namespace {

namespace fs = std::filesystem;

class WalkThreadsTest : public WalkFixture {
 protected:
  // One walk of the fixture's tree on a fresh state with `threads` threads.
  std::string walkWith(size_t threads) {
    const fs::path swapped = at("swap/inner");
    const fs::path moved = dir_ / "inner-moved";
    if (fs::is_regular_file(swapped)) {
      fs::remove(swapped);
      fs::rename(moved, swapped);
    }
    options_.threads = threads;
    input_.aiMarkers = {{"CLAUDE.md", "Claude Code"}};
    // Swapped for a file after its parent's listing, whichever thread gets there.
    options_.onFolder = [swapped, moved](const std::string& path) {
      if (path != swapped.string()) return;
      fs::rename(swapped, moved);
      writeFile(swapped, "now a file");
    };
    return describeWalk(walk());
  }
};

TEST_F(WalkThreadsTest, AnyNumberOfThreadsGivesTheSameResult) {
  int64_t bytes = 0;
  auto add = [&](const fs::path& relative, size_t size) {
    file(relative, size);
    bytes += static_cast<int64_t>(size);
  };
  // Deep: a chain with a sibling on every third level.
  const int levels = runningUnderWine() ? 60 : 200;
  fs::path chain = "deep";
  for (int level = 0; level < levels; ++level) {
    chain /= "d";
    add(chain / "f", 1);
    if (level % 3 == 0) add(chain / ("s" + std::to_string(level)) / "g", 2);
  }
  // Wide: more children than a node keeps, some equal in size.
  for (int i = 0; i < 300; ++i) {
    add(fs::path("wide") / ("w" + std::to_string(i)) / "f", static_cast<size_t>(i % 40));
    if (i % 10 == 0) add(fs::path("wide") / ("w" + std::to_string(i)) / "sub" / "g", 3);
  }
  folder("wide/empty");
  // Projects, one inside another's plain subfolder, and an AI-tool marker.
  add("code/web/package.json", 10);
  add("code/web/CLAUDE.md", 5);
  add("code/web/node_modules/left-pad/index.js", 300);
  add("code/web/.next/cache/x", 40);
  add("code/web/packages/inner/package.json", 2);
  add("code/web/packages/inner/node_modules/x/y.js", 70);
  add("code/crate/Cargo.toml", 4);
  writeFile(at("code/crate/target/CACHEDIR.TAG"), std::string(cargoCacheTag));
  bytes += static_cast<int64_t>(cargoCacheTag.size());
  add("code/crate/target/debug/app", 900);
  add("code/crate/target/.git/HEAD", 1);
  add("code/py/requirements.txt", 3);
  add("code/py/venv/pyvenv.cfg", 8);
  add("code/py/venv/lib/site.py", 60);
  // Known locations: folders, a file, detect-only, one inside another.
  add("cache/pip/http/a", 1000);
  add("cache/pip/wheels/b", 2000);
  add("cache/big.bin", 123);
  add("cache/npm/c", 50);
  add("tools/sdk/bin/tool", 77);
  add("tools/other", 7);
  know("cache/pip");
  know("cache/big.bin");
  know("cache/npm", Category::packages, true);
  know("tools", Category::sdks, true);
  know("tools/sdk", Category::sdks);
  // What may not be read, and large files that get nodes.
  add("repo/.git/objects/o", 500);
  add("repo/readme", 9);
  writeFile(dir_ / "outside" / "secret", std::string(4000, 'x'));
  folder("links");
  ASSERT_TRUE(makeSymlink(dir_ / "outside", at("links/to-folder"), true));
  if (fileLinksVisible()) {
    ASSERT_TRUE(makeSymlink(dir_ / "outside" / "secret", at("links/to-file"), false));
  }
  writeFile(at("media/movie.mkv"), "");
  fs::resize_file(at("media/movie.mkv"), 20 << 20);
  bytes += 20 << 20;
  // Replaced by a file during the walk: its content never counts.
  file("swap/inner/x", 30);
  add("swap/kept", 6);

  const std::string one = walkWith(1);
  // The walk itself read the tree: everything but the private and swapped parts.
  EXPECT_NE(one.find("bytes " + std::to_string(bytes - 500 - 1)), std::string::npos) << one;
  EXPECT_NE(one.find("project "), std::string::npos) << one;
  EXPECT_NE(one.find("measured "), std::string::npos) << one;
  for (const size_t threads : {2, 8}) {
    for (int round = 0; round < 3; ++round) {
      EXPECT_EQ(walkWith(threads), one) << threads << " threads, round " << round;
    }
  }
}

// The walk holds every folder it lists open from its parent: swapping a folder
// or one of its ancestors for a link to somewhere else during the walk never
// leads the walk out of the tree, on any number of threads.
class WalkConfinementTest : public WalkFixture, public ::testing::WithParamInterface<size_t> {};

TEST_P(WalkConfinementTest, FoldersSwappedForLinksDuringTheWalkAreNotListed) {
  file("a/inner/own", 1);
  file("a/b/c/d/own", 2);
  file("a/b/c/e/own", 4);
  writeFile(dir_ / "outside/secret", std::string(1000, 'x'));
  writeFile(dir_ / "outside/c/d/secret", std::string(1000, 'x'));
  writeFile(dir_ / "outside/c/e/secret", std::string(1000, 'x'));
  writeFile(dir_ / "outside/inner/secret", std::string(1000, 'x'));
  std::mutex swapping;
  bool swappedInner = false;
  bool swappedAncestor = false;
  options_.threads = GetParam();
  options_.onFolder = [&](const std::string& path) {
    std::lock_guard guard(swapping);
    if (path == at("a/inner").string()) {
      // The listing of "a" saw a folder; it is a link by the time it is opened.
      fs::rename(path, dir_ / "inner-moved");
      swappedInner = makeSymlink(dir_ / "outside", path, true);
    }
    if (path == at("a/b/c").string()) {
      // "b" is replaced by a link while its subfolder is walked.
      fs::rename(at("a/b"), at("a/b-moved"));
      swappedAncestor = makeSymlink(dir_ / "outside", at("a/b"), true);
    }
  };
  const WalkResult result = walk();
  ASSERT_TRUE(swappedInner);
  ASSERT_TRUE(swappedAncestor);
  EXPECT_EQ(result.bytes, 6);
  // Linux refuses the open as a link's; under Wine it fails as unreadable.
  EXPECT_EQ(result_.skipped, 1);
#ifndef _WIN32
  EXPECT_EQ(result_.links, 1);
#endif
  EXPECT_FALSE(result.complete);
}

INSTANTIATE_TEST_SUITE_P(Threads, WalkConfinementTest, ::testing::Values(1, 2, 8));

TEST_F(WalkThreadsTest, CancellationStopsEveryThread) {
  for (int i = 0; i < 40; ++i) {
    file(fs::path("t" + std::to_string(i)) / "a" / "b" / "x", 1);
  }
  std::atomic<int> visited = 0;
  options_.threads = 8;
  options_.onFolder = [&](const std::string&) {
    if (++visited == 10) ctx_.cancel();
  };
  const WalkResult result = walk();
  EXPECT_FALSE(result.node);
  EXPECT_FALSE(result.complete);
  EXPECT_EQ(result.bytes, 0);
  // Each thread stops at its next folder: at most one more visit per thread.
  EXPECT_LE(visited.load(), 10 + 8);
}

TEST_F(WalkThreadsTest, MemoryShortOnAThreadTheWalkStartedStopsItAndIsThrownAgain) {
  for (int i = 0; i < 40; ++i) file(fs::path("t" + std::to_string(i)) / "a" / "x", 1);
  // The calling thread waits in its first subfolder until another thread,
  // which can only have taken work from it, meets exhausted memory.
  const std::thread::id caller = std::this_thread::get_id();
  std::mutex lock;
  std::condition_variable met;
  bool failed = false;
  bool waited = false;
  options_.threads = 4;
  options_.onFolder = [&](const std::string& path) {
    if (path == rootPath().string()) return;
    std::unique_lock guard(lock);
    if (std::this_thread::get_id() == caller) {
      if (!waited) met.wait_for(guard, std::chrono::seconds(30), [&] { return failed; });
      waited = true;
      return;
    }
    if (failed) return;
    failed = true;
    met.notify_all();
    throw std::bad_alloc();
  };
  EXPECT_THROW(walk(), std::bad_alloc);
  EXPECT_TRUE(failed);
}

TEST_F(WalkThreadsTest, AnyAllocationThatFailsStopsTheWalkAndIsThrownAgain) {
  // Every allocation of a walk fails in turn: each stops the walk with that
  // failure, never with a result short of what was not read.
  file("code/web/package.json", 2);
  file("code/web/node_modules/pad/index.js", 30);
  file("cache/pip/wheels/w", 7);
  // Whichever is walked first of two folders of three chains waits for its
  // other chains meanwhile, closed for the budget, and is opened again by a
  // climb of many levels.
  for (const char* top : {"one", "two"}) {
    for (const char* head : {"p", "q", "r"}) {
      file(std::string(top) + "/" + head + "/c/c/c/c/c/c/c/c/f", 1);
    }
  }
  folder("empty");
  know("cache/pip");
  options_.threads = 1;
  options_.maxOpenFolders = 1;  // so that folders are closed and opened again
  const std::string whole = describeWalk(walk());
  uint64_t total = 0;
  {
    const FailingAllocations counting(std::numeric_limits<int64_t>::max());
    walk();
    total = FailingAllocations::allocations();
  }
  ASSERT_GT(total, 20u);
  for (const size_t threads : {1, 4}) {
    options_.threads = threads;
    for (uint64_t first = 0; first < total; ++first) {
      SCOPED_TRACE(std::to_string(threads) + " threads, allocation " + std::to_string(first));
      bool thrown = false;
      std::string described;
      {
        const FailingAllocations exhausted(first, FailingAllocations::Mode::once);
        try {
          walk();
        } catch (const std::bad_alloc&) {
          thrown = true;
        }
      }
      if (!thrown) described = describeWalk(result_);
      // With one thread each allocation is met in the same order. With more,
      // the one that fails may be a thread's start, and fewer threads walk.
      if (threads == 1) {
        EXPECT_TRUE(thrown);
      } else if (!thrown) {
        EXPECT_EQ(described, whole);
      }
    }
  }
}

}  // namespace
}  // namespace dravik::test
