// The walk's scheduler on a tree held in memory: every folder is listed once
// and counted into its parent, whatever the threads and the budget of open
// folders; no more folders are open at once than the budget allows; a folder
// that changed while it was closed is not taken for the one listed; and a
// walk that is stopped or fails gives back every folder it held.
#include "scan/walk_scheduler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/lexical_path.h"

namespace dravik {
namespace {

// A folder of the tree: its files' sizes and its subfolders, in listing order.
struct FakeFolder {
  uint64_t id = 0;
  std::string name;
  std::vector<int64_t> files;
  std::vector<std::unique_ptr<FakeFolder>> folders;
  FakeFolder* parent = nullptr;
  std::atomic<int> lists{0};
  // Set when it was replaced by another folder of the same name since it was opened.
  std::atomic<bool> replaced{false};
  bool unlistable = false;

  FakeFolder& add(std::string_view child, std::vector<int64_t> sizes = {}) {
    auto made = std::make_unique<FakeFolder>();
    made->name = std::string(child);
    made->files = std::move(sizes);
    made->parent = this;
    folders.push_back(std::move(made));
    return *folders.back();
  }
};

class FakeSource;

// A hold on a folder of the tree, counted by its source while it lasts; the
// scan folder's, which the caller holds, is not.
class FakeOpen final : public OpenFolder {
 public:
  FakeOpen(const FakeSource& source, FakeFolder& folder, bool counted = true);
  ~FakeOpen() override;

  Status list(platform::Listing& out) const override {
    out.clear();
    if (folder_.unlistable) return fail("permission denied");
    ++folder_.lists;
    const auto add = [&](std::string_view name, platform::EntryType type, int64_t size,
                         uint64_t id) {
      platform::DirEntry entry;
      entry.nameOffset = static_cast<uint32_t>(out.names.size());
      entry.nameSize = static_cast<uint32_t>(name.size());
      entry.type = type;
      entry.size = size;
      entry.id = id;
      out.names += name;
      out.entries.push_back(entry);
    };
    for (size_t i = 0; i < folder_.files.size(); ++i) {
      add("f" + std::to_string(i), platform::EntryType::file, folder_.files[i], 0);
    }
    for (const auto& child : folder_.folders) {
      add(child->name, platform::EntryType::folder, 0, child->id);
    }
    return {};
  }
  const FileIdentity& identity() const override { return identity_; }
  const platform::Directory& directory() const override { return closed_; }
  int64_t diskSize() const override { return 0; }

  FakeFolder& folder() const { return folder_; }

 private:
  const FakeSource& source_;
  FakeFolder& folder_;
  bool counted_;
  FileIdentity identity_;
  platform::Directory closed_;
};

class FakeSource final : public FolderSource {
 public:
  explicit FakeSource(FakeFolder& root) {
    uint64_t next = 1;
    number(root, next);
    root_ = std::make_unique<FakeOpen>(*this, root, false);
  }

  const OpenFolder& root() const override { return *root_; }

  Result<std::unique_ptr<OpenFolder>> openChild(const OpenFolder& parent, std::string_view name,
                                                uint64_t id) const override {
    if (limit_ != 0 && open_.load() >= limit_) {
      return fail("too many open files", ErrorKind::exhausted);
    }
    for (const auto& child : held(parent).folders) {
      if (child->name == name && child->id == id) return hold(*child);
    }
    return fail("no such folder", ErrorKind::notFound);
  }

  // Goes down from `ancestor` by the names, as the Windows walk does.
  Result<std::unique_ptr<OpenFolder>> reopen(const OpenFolder* /*descendant*/, size_t /*levelsUp*/,
                                             const OpenFolder& ancestor, std::string_view below,
                                             const FileIdentity& expected) const override {
    ++reopens_;
    FakeFolder* at = &held(ancestor);
    for (const std::string_view name : paths::split(below)) {
      FakeFolder* next = nullptr;
      for (const auto& child : at->folders) {
        if (child->name == name) next = child.get();
      }
      if (next == nullptr) return fail("no such folder", ErrorKind::notFound);
      at = next;
    }
    if (at->replaced.load() || at->id != expected.index) return fail("another folder");
    return hold(*at);
  }

  Result<std::unique_ptr<OpenFolder>> duplicate(const OpenFolder& folder) const override {
    return hold(held(folder));
  }

  uint64_t openFoldersAvailable() const override { return 1000; }

  // Opens beyond `limit` at once fail as a process out of handles does.
  void failOpensBeyond(uint64_t limit) { limit_ = limit; }

  void opened() const {
    const uint64_t now = open_.fetch_add(1) + 1;
    uint64_t seen = most_.load();
    while (now > seen && !most_.compare_exchange_weak(seen, now)) {
    }
  }
  void closed() const { open_.fetch_sub(1); }

  uint64_t open() const { return open_.load(); }
  uint64_t most() const { return most_.load(); }
  int reopens() const { return reopens_.load(); }

 private:
  static void number(FakeFolder& folder, uint64_t& next) {
    folder.id = next++;
    for (const auto& child : folder.folders) number(*child, next);
  }
  static FakeFolder& held(const OpenFolder& open) {
    return static_cast<const FakeOpen&>(open).folder();
  }
  Result<std::unique_ptr<OpenFolder>> hold(FakeFolder& folder) const {
    return std::make_unique<FakeOpen>(*this, folder);
  }

  std::unique_ptr<FakeOpen> root_;
  uint64_t limit_ = 0;
  mutable std::atomic<uint64_t> open_{0};
  mutable std::atomic<uint64_t> most_{0};
  mutable std::atomic<int> reopens_{0};
};

FakeOpen::FakeOpen(const FakeSource& source, FakeFolder& folder, bool counted)
    : source_(source), folder_(folder), counted_(counted), identity_{1, folder.id, 0} {
  if (counted_) source_.opened();
}

FakeOpen::~FakeOpen() {
  if (counted_) source_.closed();
}

// Adds each folder's files and its subfolders' totals, as the accounting
// does, and checks the order of the calls.
class SummingVisitor final : public WalkVisitor {
 public:
  // Counted in `live` while it lasts.
  struct Folder final : WalkedFolder {
    Folder(WalkedFolder* parent, std::atomic<int>& live) : WalkedFolder(parent), live(live) {
      ++live;
    }
    ~Folder() override { --live; }

    std::atomic<int>& live;
    std::string path;
    std::atomic<int64_t> bytes{0};
    std::atomic<size_t> done{0};  // subfolders added or unread
    size_t subfolders = 0;
    bool listed = false;
  };

  WalkedFolder* enterRoot(const std::string& path) override {
    root_ = std::make_unique<Folder>(nullptr, live_);
    root_->path = path;
    return root_.get();
  }
  std::unique_ptr<WalkedFolder> enter(WalkedFolder& parent, std::string_view /*name*/,
                                      const std::string& path) override {
    if (path == refused) {
      unread(parent, 1);
      return nullptr;
    }
    auto folder = std::make_unique<Folder>(&parent, live_);
    folder->path = path;
    return folder;
  }
  void opened(WalkedFolder& /*folder*/, const OpenFolder& /*open*/) override {}
  void listed(WalkedFolder& walked, const OpenFolder& /*open*/, const std::string& path,
              const platform::Listing& listing) override {
    if (path == failing) throw std::bad_alloc();
    auto& folder = static_cast<Folder&>(walked);
    EXPECT_FALSE(folder.listed) << path;
    folder.listed = true;
    for (const platform::DirEntry& entry : listing.entries) {
      if (entry.type == platform::EntryType::file) folder.bytes += entry.size;
      if (entry.type == platform::EntryType::folder) ++folder.subfolders;
    }
    std::lock_guard guard(lock_);
    EXPECT_TRUE(paths_.insert(path).second) << path << " listed twice";
  }
  void unread(WalkedFolder& walked, size_t count) override {
    static_cast<Folder&>(walked).done += count;
    unread_ += count;
  }
  void rootUnread(Error error) override { rootError_ = error.message(); }
  void complete(WalkedFolder& walked) override {
    auto& folder = static_cast<Folder&>(walked);
    EXPECT_EQ(folder.done.load(), folder.subfolders) << folder.path;
  }
  void addToParent(WalkedFolder& walked, WalkedFolder& parent) override {
    auto& folder = static_cast<Folder&>(walked);
    auto& above = static_cast<Folder&>(parent);
    above.bytes += folder.bytes.load();
    ++above.done;
  }

  int64_t bytes() const { return root_ ? root_->bytes.load() : 0; }
  size_t listedFolders() const { return paths_.size(); }
  size_t unreadFolders() const { return unread_.load(); }
  // Records made and not yet dropped, the scan folder's left out.
  int live() const { return live_.load() - (root_ ? 1 : 0); }
  const std::string& rootError() const { return rootError_; }

  std::string refused;  // a folder enter refuses
  std::string failing;  // a folder whose listing throws

 private:
  std::atomic<int> live_{0};  // before root_, which it outlives
  std::unique_ptr<Folder> root_;
  std::mutex lock_;
  std::set<std::string> paths_;
  std::atomic<size_t> unread_{0};
  std::string rootError_;
};

// The scan folder of every walk here.
constexpr std::string_view scanFolder = "/root";

// A path below the scan folder, with the separators the walk writes.
std::string at(std::string_view below) {
  std::string path(scanFolder);
  for (const std::string_view name : paths::split(below, paths::PathStyle::posix)) {
    paths::append(path, name);
  }
  return path;
}

struct Tree {
  FakeFolder root;
  int64_t bytes = 0;
  size_t folders = 1;
};

// A wide folder with more children than a thread takes at once, and two heads
// under the scan folder, each over a chain whose every level holds the next
// between two siblings, so that a walk holds the whole chain open unless it
// closes folders. The second head is the scan folder's last subfolder, which
// takes the bottom of the stack once it is open.
std::unique_ptr<Tree> sampleTree(int levels) {
  auto tree = std::make_unique<Tree>();
  const auto add = [&](FakeFolder& parent, std::string_view name,
                       std::vector<int64_t> sizes) -> FakeFolder& {
    for (const int64_t size : sizes) tree->bytes += size;
    ++tree->folders;
    return parent.add(name, std::move(sizes));
  };
  FakeFolder& wide = add(tree->root, "wide", {});
  for (int i = 0; i < 100; ++i) add(wide, "w" + std::to_string(i), {i});
  for (const std::string head : {"a", "b"}) {
    FakeFolder* level = &add(tree->root, head, {1});
    for (int depth = 0; depth < levels; ++depth) {
      add(*level, "before", {2});
      FakeFolder& next = add(*level, "next", {3});
      add(*level, "after", {4, 5});
      level = &next;
    }
  }
  return tree;
}

TEST(WalkScheduler, EveryFolderIsListedOnceWithinTheBudgetWhateverTheThreads) {
  struct Row {
    size_t threads;
    size_t budget;  // 0: the source's share
  };
  const Row rows[] = {{1, 0}, {1, 2}, {1, 3}, {1, 7}, {2, 2}, {4, 3}, {8, 2}, {8, 0}};
  for (const Row& row : rows) {
    const std::string where =
        std::to_string(row.threads) + " threads, budget " + std::to_string(row.budget);
    const auto tree = sampleTree(40);
    FakeSource source(tree->root);
    SummingVisitor visitor;
    Context ctx;
    WalkSchedule schedule;
    schedule.threads = row.threads;
    schedule.maxOpenFolders = row.budget;
    ASSERT_TRUE(scheduleWalk(ctx, source, visitor, std::string(scanFolder), schedule)) << where;
    EXPECT_EQ(visitor.bytes(), tree->bytes) << where;
    EXPECT_EQ(visitor.listedFolders(), tree->folders) << where;
    EXPECT_EQ(visitor.unreadFolders(), 0u) << where;
    EXPECT_EQ(visitor.live(), 0) << where;
    EXPECT_EQ(source.open(), 0u) << where;
    const uint64_t budget = row.budget == 0 ? source.openFoldersAvailable() / 2 : row.budget;
    // One thread holds no more than the budget; with several, each may also
    // hold the folder it opens from, the one it opens and one it took work
    // from. Without closing any, the walk would hold a whole chain.
    EXPECT_LE(source.most(), budget + 3 * row.threads) << where;
    if (row.threads == 1 && row.budget != 0) {
      EXPECT_EQ(source.most(), budget) << where;
      EXPECT_GT(source.reopens(), 0) << where;
    }
  }
}

TEST(WalkScheduler, AFolderReplacedWhileClosedIsNotOpenedAgain) {
  // One chain: "a" waits on the stack with "after" still to open while the
  // chain below it is walked, and is closed for the budget meanwhile.
  FakeFolder root;
  FakeFolder& a = root.add("a", {7});
  FakeFolder* level = &a.add("next", {1});
  a.add("after", {1000});
  for (int depth = 0; depth < 10; ++depth) {
    level->add("before", {1});
    level = &level->add("next", {1});
  }
  std::string bottom = at("a/next");
  for (int depth = 0; depth < 10; ++depth) paths::append(bottom, "next");
  FakeSource source(root);
  SummingVisitor visitor;
  Context ctx;
  WalkSchedule schedule;
  schedule.threads = 1;
  schedule.maxOpenFolders = 2;
  schedule.onFolder = [&](const std::string& path) {
    if (path == bottom) a.replaced.store(true);
  };
  ASSERT_TRUE(scheduleWalk(ctx, source, visitor, std::string(scanFolder), schedule));
  // "after" is never listed: what is at "a" now is another folder.
  EXPECT_EQ(visitor.bytes(), 7 + 1 + 10 * 2);
  EXPECT_EQ(visitor.unreadFolders(), 1u);
  EXPECT_EQ(visitor.live(), 0);
  EXPECT_EQ(source.open(), 0u);
}

TEST(WalkScheduler, OpensRefusedForWantOfHandlesAreTriedAgainAfterClosingSome) {
  for (const size_t threads : {1, 4}) {
    const auto tree = sampleTree(30);
    FakeSource source(tree->root);
    // Every open past five fails, far below the budget the walk believes in.
    source.failOpensBeyond(5 + 3 * threads);
    SummingVisitor visitor;
    Context ctx;
    WalkSchedule schedule;
    schedule.threads = threads;
    schedule.maxOpenFolders = 500;
    ASSERT_TRUE(scheduleWalk(ctx, source, visitor, std::string(scanFolder), schedule));
    EXPECT_EQ(visitor.bytes(), tree->bytes) << threads << " threads";
    EXPECT_EQ(visitor.unreadFolders(), 0u) << threads << " threads";
    EXPECT_EQ(source.open(), 0u) << threads << " threads";
  }
}

TEST(WalkScheduler, AStoppedOrFailedWalkGivesBackEveryFolder) {
  for (const size_t threads : {1, 4}) {
    const std::string where = std::to_string(threads) + " threads";
    {
      const auto tree = sampleTree(30);
      FakeSource source(tree->root);
      SummingVisitor visitor;
      Context ctx;
      WalkSchedule schedule;
      schedule.threads = threads;
      schedule.maxOpenFolders = 3;
      schedule.onFolder = [&](const std::string& path) {
        if (path == at("a/next/next/next")) ctx.cancel();
      };
      EXPECT_FALSE(scheduleWalk(ctx, source, visitor, std::string(scanFolder), schedule)) << where;
      EXPECT_LT(visitor.listedFolders(), tree->folders) << where;
      EXPECT_EQ(visitor.live(), 0) << where;
      EXPECT_EQ(source.open(), 0u) << where;
    }
    {
      const auto tree = sampleTree(30);
      FakeSource source(tree->root);
      SummingVisitor visitor;
      visitor.failing = at("b/next/next");
      Context ctx;
      WalkSchedule schedule;
      schedule.threads = threads;
      schedule.maxOpenFolders = 3;
      EXPECT_THROW(scheduleWalk(ctx, source, visitor, std::string(scanFolder), schedule),
                   std::bad_alloc)
          << where;
      EXPECT_EQ(visitor.live(), 0) << where;
      EXPECT_EQ(source.open(), 0u) << where;
    }
  }
}

TEST(WalkScheduler, AFolderThatCannotBeListedIsUnread) {
  {
    const auto tree = sampleTree(3);
    tree->root.folders[2]->folders[1]->unlistable = true;  // b/next
    FakeSource source(tree->root);
    SummingVisitor visitor;
    Context ctx;
    ASSERT_TRUE(scheduleWalk(ctx, source, visitor, std::string(scanFolder), WalkSchedule{}));
    EXPECT_EQ(visitor.unreadFolders(), 1u);
    EXPECT_EQ(visitor.listedFolders(), tree->folders - (1 + 2 * 3));
    EXPECT_EQ(visitor.rootError(), "");
    EXPECT_EQ(source.open(), 0u);
  }
  const auto tree = sampleTree(3);
  tree->root.unlistable = true;
  FakeSource source(tree->root);
  SummingVisitor visitor;
  Context ctx;
  ASSERT_TRUE(scheduleWalk(ctx, source, visitor, std::string(scanFolder), WalkSchedule{}));
  EXPECT_EQ(visitor.rootError(), "read " + std::string(scanFolder) + ": permission denied");
  EXPECT_EQ(visitor.listedFolders(), 0u);
}

TEST(WalkScheduler, AFolderTheVisitorRefusesIsNeitherOpenedNorListed) {
  const auto tree = sampleTree(3);
  FakeSource source(tree->root);
  SummingVisitor visitor;
  visitor.refused = at("a");
  Context ctx;
  ASSERT_TRUE(scheduleWalk(ctx, source, visitor, std::string(scanFolder), WalkSchedule{}));
  EXPECT_EQ(visitor.unreadFolders(), 1u);
  EXPECT_EQ(visitor.listedFolders(), tree->folders - (1 + 3 * 3));
  EXPECT_EQ(tree->root.folders[1]->lists.load(), 0);
  EXPECT_EQ(tree->root.folders[2]->lists.load(), 1);
}

}  // namespace
}  // namespace dravik
