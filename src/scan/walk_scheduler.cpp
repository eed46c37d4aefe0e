// Threads that take folders as units of work. Every folder is opened from its
// already open parent and listed once; each thread keeps a stack of listed
// folders whose subfolders are still to open, takes the next one from its top
// (depth first) and, when idle, takes work from the bottom of another
// thread's stack. A folder is complete when its last subfolder is done,
// whichever thread that happens on.
#include "scan/walk_scheduler.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "base/lexical_path.h"

namespace dravik {
namespace {

// How often an open that failed for want of handles is tried again after
// closing some (or letting other threads close theirs).
constexpr int exhaustedRetries = 1000;
// The most folders held open at once, whatever the source allows, and the
// least: a parent and the child being opened from it.
constexpr uint64_t maxOpenFolderBudget = uint64_t{1} << 20;
constexpr uint64_t minOpenFolderBudget = 2;
// What one thread holds at most besides what it may close: the folder it opens
// from, the one it opens, and a copy of a folder it took work from.
constexpr uint64_t handlesPerThread = 3;

// A listed folder whose subfolders from `next` to `end` are still to open.
struct Pending {
  WalkedFolder* folder = nullptr;
  std::unique_ptr<OpenFolder> held;      // null once closed
  const OpenFolder* borrowed = nullptr;  // the scan folder, which the source holds
  size_t next = 0;
  size_t end = 0;
  size_t pathSize = 0;   // its path is this long a prefix of its thread's path
  bool evicted = false;  // it was closed to stay within the budget

  bool isOpen() const { return borrowed != nullptr || held != nullptr; }
  const OpenFolder& open() const { return borrowed != nullptr ? *borrowed : *held; }
};

struct Worker {
  std::mutex lock;  // guards `stack` and `path`, which other threads read to take work
  std::deque<std::unique_ptr<Pending>> stack;
  std::string path;      // the folder being visited, or the top of the stack
  size_t evictFrom = 0;  // every entry below this index is closed
  platform::Listing scratch;
};

struct Claim {
  Pending* from = nullptr;
  size_t index = 0;
};

// An open folder below an entry closed for the budget, from which that entry
// can be opened again by climbing.
struct Below {
  const OpenFolder* open = nullptr;  // null when it is closed too
  int depth = 0;
};

class Scheduler {
 public:
  Scheduler(Context& ctx, const FolderSource& source, WalkVisitor& visitor,
            const WalkSchedule& schedule)
      : ctx_(ctx), source_(source), visitor_(visitor), schedule_(schedule) {
    size_t threads =
        std::max<size_t>(schedule_.threads == 0 ? defaultWalkThreads() : schedule_.threads, 1);
    if (schedule_.maxOpenFolders != 0) {
      budget_ = schedule_.maxOpenFolders;
    } else {
      // Half of what is still free, the rest left to everything else. Each
      // thread needs a parent and a child open at once, so a low limit walks
      // with fewer threads rather than let them starve each other of handles.
      const uint64_t available = source_.openFoldersAvailable();
      budget_ = std::clamp<uint64_t>(available / 2, minOpenFolderBudget, maxOpenFolderBudget);
      threads = std::clamp<size_t>(static_cast<size_t>(budget_ / handlesPerThread), 1, threads);
    }
    for (size_t i = 0; i < threads; ++i) workers_.push_back(std::make_unique<Worker>());
  }

  bool run(const std::string& path) {
    Worker& first = *workers_[0];
    first.path = path;
    rootSize_ = path.size();
    if (schedule_.onFolder) schedule_.onFolder(path);
    if (canceled()) return false;
    WalkedFolder* start = visitor_.enterRoot(path);
    if (start == nullptr) return true;

    const OpenFolder& root = source_.root();
    visitor_.opened(*start, root);
    if (Status listed = root.list(first.scratch); !listed) {
      visitor_.rootUnread(Error::wrap("read " + path, listed.error()));
      return true;
    }
    start->identity = root.identity();
    hand(first, *start, root);
    auto own = std::make_unique<Pending>();
    own->borrowed = &root;
    if (push(first, *start, own)) {
      announce();
    } else {
      release(*start, 1);
    }

    std::vector<std::thread> threads;
    threads.reserve(workers_.size());
    for (size_t i = 1; i < workers_.size() && !finished_.load(); ++i) {
      try {
        threads.emplace_back([this, i] { work(*workers_[i]); });
      } catch (const std::exception&) {
        break;  // fewer threads walk; the work is the same
      }
    }
    work(first);
    for (std::thread& thread : threads) thread.join();

    if (failure_) std::rethrow_exception(failure_);
    return !stopped_.load();
  }

 private:
  bool canceled() {
    if (!ctx_.done()) return false;
    stop();
    return true;
  }

  // A failure of the standard library on a walk thread stops the walk the way
  // an interrupt does; the first one is thrown again once every thread ended.
  void noteFailure() noexcept {
    {
      std::lock_guard guard(failureLock_);
      if (!failure_) failure_ = std::current_exception();
    }
    stop();
  }

  void stop() {
    stopped_.store(true);
    std::lock_guard guard(idleLock_);
    wake_.notify_all();
  }

  // Runs until the walk is finished. Never throws: every step either gives
  // back what it took or hands it on, so a stopped walk still drains.
  void work(Worker& self) {
    for (;;) {
      try {
        if (!step(self)) return;
      } catch (...) {
        noteFailure();
      }
    }
  }

  // One subfolder visited, work taken from another thread, or a wait; false
  // once the walk is finished.
  bool step(Worker& self) {
    if (std::optional<Claim> claim = claimNext(self)) {
      visit(self, *claim);
      return true;
    }
    if (finished_.load()) return false;
    const uint64_t seen = epoch_.load();
    if (steal(self)) return true;
    std::unique_lock guard(idleLock_);
    idle_.fetch_add(1);
    wake_.wait(guard, [&] { return finished_.load() || epoch_.load() != seen; });
    idle_.fetch_sub(1);
    return true;
  }

  // Tells idle threads that a stack has grown and may have work to take.
  void announce() {
    epoch_.fetch_add(1);
    if (idle_.load() == 0) return;
    std::lock_guard guard(idleLock_);
    wake_.notify_one();
  }

  // The next subfolder to visit from the top of this thread's stack, with its
  // path in self.path; stack entries whose subfolders are all taken go.
  std::optional<Claim> claimNext(Worker& self) {
    std::lock_guard guard(self.lock);
    while (!self.stack.empty()) {
      Pending& top = *self.stack.back();
      if (top.next < top.end && !stopped_.load() && !top.evicted) {
        // The path first: a failure to build it must leave the subfolder unclaimed.
        const platform::Listing& listing = top.folder->subfolders;
        self.path.resize(top.pathSize);
        paths::append(self.path, listing.name(listing.entries[top.next]));
        const size_t index = top.next++;
        return Claim{&top, index};
      }
      popTop(self);
    }
    return std::nullopt;
  }

  // Ends the top entry. Subfolders it never opened count as unread when its
  // folder could not be had again, and as unvisited once the walk stopped.
  // `child`, when open, is its subfolder opened last, held by the caller.
  void popTop(Worker& self, Below child = {}) {
    std::unique_ptr<Pending> done = std::move(self.stack.back());
    self.stack.pop_back();
    WalkedFolder& folder = *done->folder;
    const size_t unopened = done->end - done->next;
    if (unopened > 0 && !stopped_.load()) visitor_.unread(folder, unopened);
    // An entry closed for the budget is opened again from a folder beneath it
    // while that one is still open, so each folder of a deep chain is
    // reopened at most once: from the entry's subfolder just opened, once the
    // entry itself is closed, which keeps within the budget, or else from the
    // entry.
    if (!self.stack.empty() && !stopped_.load()) {
      Pending& below = *self.stack.back();
      if (below.evicted) {
        if (child.open != nullptr) {
          close(*done);
        } else {
          child = Below{done->isOpen() ? &done->open() : nullptr, folder.depth};
        }
        try {
          reopen(self, below, child);
        } catch (...) {
          noteFailure();
        }
      }
    }
    close(*done);
    release(folder, unopened + 1);
  }

  // `climb` lies beneath `below`, the top of this thread's stack, though not
  // always as its child, since an entry goes once its last subfolder is open.
  void reopen(Worker& self, Pending& below, const Below& climb) {
    const size_t levelsUp = static_cast<size_t>(climb.depth - below.folder->depth);
    // The nearest open entry under it, or the scan folder, for the platforms
    // that reopen downwards.
    const OpenFolder* ancestor = &source_.root();
    size_t from = rootSize_;
    for (size_t i = self.stack.size() - 1; i-- > 0;) {
      const Pending& entry = *self.stack[i];
      if (!entry.evicted && entry.isOpen()) {
        ancestor = &entry.open();
        from = entry.pathSize;
        break;
      }
    }
    if (from < below.pathSize && paths::isSeparator(self.path[from])) ++from;
    const std::string_view names =
        std::string_view(self.path).substr(from, below.pathSize - std::min(from, below.pathSize));
    for (int attempt = 0;; ++attempt) {
      auto again = source_.reopen(climb.open, levelsUp, *ancestor, names, below.folder->identity);
      if (again) {
        below.held = std::move(*again);
        below.evicted = false;
        open_.fetch_add(1);
        self.evictFrom = std::min(self.evictFrom, self.stack.size() - 1);
        return;
      }
      if (!again.error().is(ErrorKind::exhausted) || attempt == exhaustedRetries) return;
      if (!evictOne(self, &below)) std::this_thread::yield();
    }
  }

  void close(Pending& entry) {
    if (entry.held != nullptr) {
      entry.held.reset();
      open_.fetch_sub(1);
    }
  }

  // Closes the lowest open entry below the top: the entry above it, a folder
  // beneath it, opens it again before it goes. Called with self.lock held.
  bool evictOne(Worker& self, const Pending* keep) {
    self.evictFrom = std::min(self.evictFrom, self.stack.size());
    for (size_t i = self.evictFrom; i + 1 < self.stack.size(); ++i) {
      Pending& entry = *self.stack[i];
      const bool closed = entry.evicted || entry.held == nullptr;
      if (closed && i == self.evictFrom) ++self.evictFrom;
      if (closed || &entry == keep) continue;
      close(entry);
      entry.evicted = true;
      return true;
    }
    return false;
  }

  // Takes work from the bottom of another thread's stack, where the largest
  // trees wait: a whole entry, or half of the top entry's subfolders with a
  // hold of its own. This thread's stack is empty.
  bool steal(Worker& self) {
    if (stopped_.load()) return false;
    const size_t count = workers_.size();
    const size_t first = nextVictim_.fetch_add(1) % count;
    for (size_t k = 0; k < count; ++k) {
      Worker& victim = *workers_[(first + k) % count];
      if (&victim == &self) continue;
      std::unique_ptr<Pending> taken;
      std::string path;
      try {
        {
          std::lock_guard guard(victim.lock);
          taken = takeFrom(victim);
          if (!taken) continue;
          path.assign(victim.path, 0, taken->pathSize);
        }
        std::lock_guard guard(self.lock);
        self.stack.push_back(std::move(taken));
        self.path = std::move(path);
        self.evictFrom = 0;
        return true;
      } catch (...) {
        noteFailure();
        if (taken) abandon(*taken);
        return false;
      }
    }
    return false;
  }

  // Gives back an entry that could not be put on a stack: its subfolders
  // count as unvisited, as when a stopped walk drains.
  void abandon(Pending& entry) {
    close(entry);
    release(*entry.folder, entry.end - entry.next + 1);
  }

  // Called with victim.lock held.
  std::unique_ptr<Pending> takeFrom(Worker& victim) {
    for (size_t i = 0; i < victim.stack.size(); ++i) {
      Pending& entry = *victim.stack[i];
      if (entry.evicted || entry.next >= entry.end) continue;
      // An entry closed for the budget needs the entry above it to reopen it.
      if (i > 0 && victim.stack[i - 1]->evicted) continue;
      if (i + 1 < victim.stack.size()) {
        std::unique_ptr<Pending> taken = std::move(victim.stack[i]);
        victim.stack.erase(victim.stack.begin() + static_cast<std::ptrdiff_t>(i));
        if (i < victim.evictFrom) --victim.evictFrom;
        return taken;
      }
      // The top entry is in use by its thread: only its later half is taken.
      if (entry.end - entry.next < 2) continue;
      auto taken = std::make_unique<Pending>();
      if (entry.borrowed == nullptr) {
        auto copy = source_.duplicate(*entry.held);
        if (!copy) continue;
        taken->held = std::move(*copy);
        open_.fetch_add(1);
      }
      taken->borrowed = entry.borrowed;
      taken->folder = entry.folder;
      taken->pathSize = entry.pathSize;
      taken->end = entry.end;
      entry.end = entry.next + (entry.end - entry.next) / 2;
      taken->next = entry.end;
      entry.folder->pending.add(1);
      return taken;
    }
    return nullptr;
  }

  void visit(Worker& self, const Claim& claim) {
    WalkedFolder& parent = *claim.from->folder;
    bool owed = true;  // the parent still waits for this subfolder
    try {
      visitClaimed(self, claim, owed);
    } catch (...) {
      noteFailure();
      if (owed) release(parent, 1);
    }
  }

  // Lists the claimed subfolder and hands it on; `owed` is cleared once the
  // parent's count is settled, by the subfolder or in its place.
  void visitClaimed(Worker& self, const Claim& claim, bool& owed) {
    WalkedFolder& parent = *claim.from->folder;
    const platform::DirEntry& entry = parent.subfolders.entries[claim.index];
    const std::string& path = self.path;
    if (schedule_.onFolder) schedule_.onFolder(path);
    if (canceled()) {
      owed = false;
      release(parent, 1);
      return;
    }
    const std::string_view name = parent.subfolders.name(entry);
    std::unique_ptr<WalkedFolder> folder = visitor_.enter(parent, name, path);
    if (!folder) {
      owed = false;
      release(parent, 1);
      return;
    }

    // `entry` and `from` are stable: only this thread takes or ends its top entry.
    auto opened = openChild(self, claim.from->open(), name, entry.id);
    if (!opened) {
      owed = false;
      if (opened.error().is(ErrorKind::link)) {
        visitor_.notFollowed(parent, name);
        return release(parent, 1);
      }
      return failChild(parent, name);
    }
    open_.fetch_add(1);
    auto own = std::make_unique<Pending>();
    own->held = std::move(*opened);
    dropIfSpent(self, *claim.from, Below{own->held.get(), parent.depth + 1});
    visitor_.opened(*folder, *own->held);
    if (!own->held->list(self.scratch)) {
      close(*own);
      owed = false;
      return failChild(parent, name);
    }
    folder->identity = own->held->identity();
    hand(self, *folder, *own->held);
    if (push(self, *folder, own)) {
      (void)folder.release();  // the stack's now, freed when its last child is done
      owed = false;
      announce();
      return;
    }
    close(*own);
    WalkedFolder& done = *folder.release();
    owed = false;
    release(done, 1);
  }

  // Gives the visitor a listed folder (its listing in self.scratch, its path
  // in self.path) and keeps its subfolders for later.
  void hand(Worker& self, WalkedFolder& folder, const OpenFolder& open) {
    if (schedule_.onListing) schedule_.onListing(self.path, self.scratch);
    const platform::Listing& listing = self.scratch;
    visitor_.listed(folder, open, self.path, listing);
    for (const platform::DirEntry& item : listing.entries) {
      if (item.type != platform::EntryType::folder) continue;
      platform::DirEntry copy = item;
      copy.nameOffset = static_cast<uint32_t>(folder.subfolders.names.size());
      folder.subfolders.names += listing.name(item);
      folder.subfolders.entries.push_back(copy);
    }
  }

  // Once its last subfolder, `child`, is open, an entry's folder is no longer
  // needed; `from` is gone afterwards.
  void dropIfSpent(Worker& self, const Pending& from, const Below& child) {
    std::lock_guard guard(self.lock);
    if (self.stack.empty() || self.stack.back().get() != &from || from.next < from.end) return;
    popTop(self, child);
  }

  // A subfolder that could not be read: it counts for nothing but makes its
  // parent incomplete.
  void failChild(WalkedFolder& parent, std::string_view name) {
    visitor_.unreadChild(parent, name);
    release(parent, 1);
  }

  Result<std::unique_ptr<OpenFolder>> openChild(Worker& self, const OpenFolder& from,
                                                std::string_view name, uint64_t id) {
    if (open_.load() >= budget_) {
      std::lock_guard guard(self.lock);
      evictOne(self, nullptr);
    }
    for (int attempt = 0;; ++attempt) {
      auto opened = source_.openChild(from, name, id);
      if (opened) return opened;
      if (!opened.error().is(ErrorKind::exhausted) || attempt == exhaustedRetries) return opened;
      bool evicted = false;
      {
        std::lock_guard guard(self.lock);
        evicted = evictOne(self, nullptr);
      }
      if (!evicted) std::this_thread::yield();
    }
  }

  // Puts a listed folder with subfolders on this thread's stack, where it
  // belongs to the walk; false, with nothing changed, for one without. A
  // failure leaves the folder and the entry with the caller.
  bool push(Worker& self, WalkedFolder& folder, std::unique_ptr<Pending>& entry) {
    const size_t subfolders = folder.subfolders.entries.size();
    if (subfolders == 0) return false;
    folder.pending.set(subfolders + 1);
    entry->folder = &folder;
    entry->end = subfolders;
    entry->pathSize = self.path.size();
    std::lock_guard guard(self.lock);
    // The entries below evictFrom are closed: one placed there, where the
    // stack has shrunk since, must stay a candidate for closing.
    self.evictFrom = std::min(self.evictFrom, self.stack.size());
    self.stack.push_back(std::move(entry));
    return true;
  }

  // Drops `count` references to a folder; the last one completes it and then,
  // in turn, every ancestor whose last subfolder it was. Never throws: a
  // failure while completing a folder stops the walk, and the folders above
  // are still released, so every thread can end.
  void release(WalkedFolder& folder, size_t count) {
    WalkedFolder* current = &folder;
    if (!current->pending.release(count)) return;
    for (;;) {
      WalkedFolder* parent = current->parent;
      const bool live = !stopped_.load();
      if (live) {
        try {
          visitor_.complete(*current);
        } catch (...) {
          noteFailure();
        }
      }
      if (parent == nullptr) {
        finished_.store(true);
        std::lock_guard guard(idleLock_);
        wake_.notify_all();
        return;
      }
      if (live && !stopped_.load()) {
        try {
          visitor_.addToParent(*current, *parent);
        } catch (...) {
          noteFailure();
        }
      }
      delete current;
      if (!parent->pending.release(1)) return;
      current = parent;
    }
  }

  Context& ctx_;
  const FolderSource& source_;
  WalkVisitor& visitor_;
  const WalkSchedule& schedule_;
  std::vector<std::unique_ptr<Worker>> workers_;
  size_t rootSize_ = 0;
  uint64_t budget_ = 0;
  std::atomic<uint64_t> open_{0};
  std::atomic<bool> stopped_{false};
  std::atomic<bool> finished_{false};
  std::atomic<uint64_t> epoch_{0};
  std::atomic<size_t> idle_{0};
  std::atomic<size_t> nextVictim_{0};
  std::mutex idleLock_;
  std::condition_variable wake_;
  std::mutex failureLock_;
  std::exception_ptr failure_;
};

}  // namespace

size_t defaultWalkThreads() {
  const size_t hardware = std::thread::hardware_concurrency();
  return std::clamp<size_t>(walkThreadsPerCore * hardware, 2, maxWalkThreads);
}

bool scheduleWalk(Context& ctx, const FolderSource& source, WalkVisitor& visitor,
                  const std::string& root, const WalkSchedule& schedule) {
  return Scheduler(ctx, source, visitor, schedule).run(root);
}

}  // namespace dravik
