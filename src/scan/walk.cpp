// The folder walk on a pool of threads that take folders as units of work.
// Every folder is opened from its already-open parent and listed once; each
// thread keeps a stack of listed folders whose subfolders are still to open,
// takes the next one from its top (depth first) and, when idle, takes work
// from the bottom of another thread's stack. A folder's totals reach its parent
// when its last subfolder is done, whichever thread that happens on, and every
// merge is by a fixed order, so the result is the same for any thread count.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "base/byte_count.h"
#include "base/lexical_path.h"
#include "paths/path_rules.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "scan/build_tree.h"
#include "scan/categories.h"
#include "scan/trash_layout.h"
#include "scan/walk.h"

namespace dravik {
namespace {

#ifdef _WIN32
constexpr char separator = '\\';
#else
constexpr char separator = '/';
#endif

// How often an open that failed for want of handles is tried again after
// closing some (or letting other threads close theirs).
constexpr int exhaustedRetries = 1000;
// The most folders held open at once, whatever the process's limit, and the
// least: a parent and the child being opened from it.
constexpr uint64_t maxOpenFolderBudget = uint64_t{1} << 20;
constexpr uint64_t minOpenFolderBudget = 2;
// What one thread holds at most besides what it may close: the folder it opens
// from, the one it opens, and a copy of a folder it took work from.
constexpr uint64_t handlesPerThread = 3;
// A folder's newest file time before it has seen a file.
constexpr int64_t noTime = std::numeric_limits<int64_t>::min();

void appendElement(std::string& path, std::string_view name) {
  if (path.empty() || path.back() != separator) path += separator;
  path += name;
}

std::string_view lastElement(std::string_view path) {
  size_t end = path.size();
  while (end > 1 && path[end - 1] == separator) --end;
  const size_t slash = path.substr(0, end).rfind(separator);
  if (slash == std::string_view::npos) return path.substr(0, end);
  if (slash + 1 == end) return path;
  return path.substr(slash + 1, end - slash - 1);
}

bool nodeBefore(const Node& a, const Node& b) {
  if (a.bytes != b.bytes) return a.bytes > b.bytes;
  return a.name < b.name;
}

// Keeps the children that sort first. Trimming as children arrive gives the
// same result as trimming once at the end, in any order of arrival, since the
// order is total.
void trimChildren(std::vector<Node>& children) {
  if (children.size() <= maxChildren) {
    std::sort(children.begin(), children.end(), nodeBefore);
    return;
  }
  std::partial_sort(children.begin(), children.begin() + maxChildren, children.end(), nodeBefore);
  children.erase(children.begin() + maxChildren, children.end());
}

void attachChild(Node& parent, Node child) {
  parent.children.push_back(std::move(child));
  if (parent.children.size() >= 4 * maxChildren) trimChildren(parent.children);
}

// A file with several names, some of which the walk has not met below a
// folder yet: its size counts once wherever its names meet, and until all of
// them have met it is shared with what lies outside.
struct Linked {
  int64_t size = 0;
  uint32_t names = 0;  // names met below the folder
  uint32_t links = 0;  // names in all
};

// A file's id on the scan folder's volume, which is the only one a walk
// enters: the volume is left out, so each entry stays small.
struct FileId {
  uint64_t index = 0;
  uint64_t indexHigh = 0;
  bool operator==(const FileId&) const = default;
};

FileId fileIdOf(const FileIdentity& identity) {
  return FileId{identity.index, identity.indexHigh};
}

struct FileIdHash {
  size_t operator()(const FileId& id) const noexcept {
    return std::hash<uint64_t>{}(id.index ^ (id.indexHigh * 0x9E3779B97F4A7C15ull));
  }
};

using LinkedFiles = std::unordered_map<FileId, Linked, FileIdHash>;

// Nothing below a folder is unread.
constexpr int wholeDepth = std::numeric_limits<int>::max();

// One folder from its listing until its last subfolder is done.
struct Folder {
  Folder* parent = nullptr;
  std::string name;
  int depth = 0;
  Category category = Category::other;
  const std::string* knownKey = nullptr;  // set when it is a known location
  const Candidate* knownAs = nullptr;
  std::string key;  // its path key, kept only where a known location may lie below
  bool mayHoldKnown = false;
  bool covered = false;
  bool findProjects = false;
  bool candidate = false;  // named as an artefact of its parent's project; its listing decides
  bool artifact = false;
  bool buildTree = false;  // an artefact by its own build tree file, owned by the nearest project
  size_t treeStack = 0;
  bool provenTree = false;  // a build tree its cache proves
  // It is or lies in an artefact whose subtree must hold no build file.
  bool guardSources = false;
  // A folder below it holds a build file while guardSources: someone's source.
  bool sourceInside = false;
  bool dotName = false;  // its name begins with "."
  bool inTrash = false;  // it is or lies in a Trash or Recycle Bin: nothing there is offered
  FileIdentity identity;
  // Read from its handle as it was opened, for a folder that a clean may move:
  // what the clean later checks must be what was listed, whatever the name
  // leads to by the time the folder is done.
  std::optional<FileInfo> status;
  platform::Listing subfolders;  // its subfolder entries, names copied out of the listing
  std::unique_ptr<Project> found;
  // Build trees below it with no project between: they make it a project of
  // the first of their stacks.
  std::vector<MeasuredTarget> trees;
  size_t treesStack = 0;

  // Subfolders not yet done plus stack entries that refer to it; the folder is
  // complete when this reaches 0.
  std::atomic<size_t> pending{1};

  std::mutex lock;  // guards what subfolders add once they run on other threads
  int64_t bytes = 0;
  // Something below is unread for every folder on the way down to it that is
  // deeper than this: a link that stays inside a folder leaves that folder
  // and those above it whole. A folder is complete when its depth is at most this.
  int completeUpTo = wholeDepth;
  // Files below with names the walk has not all met yet; null while there are none.
  std::unique_ptr<LinkedFiles> linked;
  // Newest modification time of the files below it that count towards a
  // project's idle time: not in artefacts, known locations or dot-folders.
  int64_t newestNs = noTime;
  std::unique_ptr<Node> node;
};

// A listed folder whose subfolders from `next` to `end` are still to open.
struct Pending {
  Folder* folder = nullptr;
  platform::Directory dir;
  const platform::Directory* borrowed = nullptr;  // the scan root's own handle
  size_t next = 0;
  size_t end = 0;
  size_t pathSize = 0;   // its path is this long a prefix of its thread's path
  bool evicted = false;  // its handle was closed to stay within the budget

  const platform::Directory& handle() const { return borrowed != nullptr ? *borrowed : dir; }
};

struct Worker {
  std::mutex lock;  // guards `stack` and `path`, which other threads read to take work
  std::deque<std::unique_ptr<Pending>> stack;
  std::string path;      // the folder being visited, or the top of the stack
  size_t evictFrom = 0;  // every entry below this index has its handle closed
  platform::Listing scratch;
  int64_t skipped = 0;
};

struct Claim {
  Pending* from = nullptr;
  size_t index = 0;
};

// A measured location; safe only when `info` carries the identity that a
// clean checks and the Windows shell can be handed its path.
MeasuredTarget measuredTarget(const std::string& path, FileInfo info, int64_t bytes, bool safe) {
  MeasuredTarget measured;
  measured.entry.name = std::string(lastElement(path));
  measured.entry.path = path;
  measured.entry.bytes = bytes;
  measured.locked = shellCannotAddress(path);
  measured.safe = safe && info.identity.has_value() && !measured.locked;
  if (info.identity) measured.info = std::move(info);
  return measured;
}

class Walker {
 public:
  Walker(Context& ctx, const WalkInput& input, const WalkOptions& options)
      : ctx_(ctx), input_(input), options_(options) {
    // Every folder that lies above a known location or a Trash, so that keys
    // are built and looked up only where one can still be met.
    const auto addAncestors = [&](const std::string& key) {
      for (size_t at = 0; at < key.size(); ++at) {
        if (key[at] != separator) continue;
        if (at > 0) knownAncestors_.insert(key.substr(0, at));
        knownAncestors_.insert(key.substr(0, at + 1));
      }
    };
    for (const auto& [key, unused] : input_.known) addAncestors(key);
    for (const std::string& trash : input_.trashFolders) {
      trashKeys_.insert(pathKey(trash));
      addAncestors(pathKey(trash));
    }
    size_t threads =
        std::max<size_t>(options_.threads == 0 ? defaultWalkThreads() : options_.threads, 1);
    if (options_.maxOpenFolders != 0) {
      budget_ = options_.maxOpenFolders;
    } else {
      // Half the handles still free, the rest left to everything else. Each
      // thread needs a parent and a child open at once, so a low limit walks
      // with fewer threads rather than let them starve each other of handles.
      const uint64_t available = platform::openFilesAvailable();
      budget_ = std::clamp<uint64_t>(available / 2, minOpenFolderBudget, maxOpenFolderBudget);
      threads = std::clamp<size_t>(static_cast<size_t>(budget_ / handlesPerThread), 1, threads);
    }
    for (size_t i = 0; i < threads; ++i) workers_.push_back(std::make_unique<Worker>());
  }

  WalkResult run() && {
    const std::string& path = input_.root;
    Worker& first = *workers_[0];
    first.path = path;
    startPath_ = path;
    start_ = std::make_unique<Folder>();
    Folder& start = *start_;
    start.name = std::string(lastElement(path));
    start.depth = 0;
    start.category = Category::other;
    start.covered = false;
    start.inTrash = namesTrash(path);
    for (const std::string& trash : input_.trashFolders) {
      start.inTrash = start.inTrash || containsPath(trash, path);
    }
    start.findProjects = !start.inTrash;
    start.key = pathKey(path);
    if (options_.onFolder) options_.onFolder(path);
    if (canceled()) return {};
    lookUpKnown(start);
    describe(start, path);
    if (isPrivate(start.name)) return failStart(start, std::nullopt);

    const platform::Directory& handle = *input_.folder;
    if (start.knownAs != nullptr) start.status = statusOf(handle);
    if (Status listed = handle.list(first.scratch); !listed) {
      return failStart(start, Error::wrap("read " + path, listed.error()));
    }
    start.identity = handle.identity();
    auto own = std::make_unique<Pending>();
    own->borrowed = &handle;
    count(first, start, handle);
    if (push(first, start, own)) {
      announce();
    } else {
      closeHandle(*own);
      release(start, 1);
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
    if (stopped_.load()) return {};
    for (const auto& worker : workers_) result_.skipped += worker->skipped;
    if (start.node) result_.node = std::move(*start.node);
    result_.bytes = start.bytes;
    result_.complete = isComplete(start);
    return std::move(result_);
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

  WalkResult failStart(Folder& start, std::optional<Error> error) {
    if (error) result_.rootError = std::move(*error);
    ++result_.skipped;
    if (start.node) result_.node = std::move(*start.node);
    return std::move(result_);
  }

  void lookUpKnown(Folder& folder) {
    if (trashKeys_.contains(folder.key)) {
      folder.inTrash = true;
      folder.findProjects = false;
    }
    const auto known = folder.inTrash ? input_.known.end() : input_.known.find(folder.key);
    if (known != input_.known.end()) {
      folder.knownKey = &known->first;
      folder.knownAs = &known->second;
      folder.category = known->second.category;
      folder.findProjects = false;
    }
    folder.mayHoldKnown = knownAncestors_.contains(folder.key);
    if (!folder.mayHoldKnown) std::string().swap(folder.key);
  }

  // Its category, whether it is covered by a known location, and its node.
  void describe(Folder& folder, const std::string& path) {
    if (folder.category == Category::other) folder.category = folderCategory(folder.name);
    folder.covered = folder.covered || folder.knownAs != nullptr;
    if (folder.depth <= maxNodeDepth) {
      folder.node =
          std::make_unique<Node>(Node{folder.name, path, folder.category, 0, folder.covered, {}});
    }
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
        appendElement(self.path, listing.name(listing.entries[top.next]));
        const size_t index = top.next++;
        return Claim{&top, index};
      }
      popTop(self);
    }
    return std::nullopt;
  }

  // Ends the top entry. Subfolders it never opened count as done: unread when
  // its handle could not be had again, unvisited once the walk stopped.
  void popTop(Worker& self) {
    std::unique_ptr<Pending> done = std::move(self.stack.back());
    self.stack.pop_back();
    Folder& folder = *done->folder;
    const size_t unopened = done->end - done->next;
    if (unopened > 0 && !stopped_.load()) {
      self.skipped += static_cast<int64_t>(unopened);
      std::lock_guard guard(folder.lock);
      folder.completeUpTo = -1;
    }
    // An entry closed for the budget is opened again from the entry above it
    // while that one is still open, so each folder of a deep chain is
    // reopened at most once.
    if (!self.stack.empty() && !stopped_.load()) {
      Pending& below = *self.stack.back();
      if (below.evicted) {
        try {
          reopen(self, below, *done);
        } catch (...) {
          noteFailure();
        }
      }
    }
    closeHandle(*done);
    release(folder, unopened + 1);
  }

  // `above` is the entry right above `below` on this thread's stack: a folder
  // beneath it, though not always its child, since an entry goes once its
  // last subfolder is open.
  void reopen(Worker& self, Pending& below, const Pending& above) {
    const size_t levelsUp = static_cast<size_t>(above.folder->depth - below.folder->depth);
    // The nearest open entry under it, or the scan root, for the platforms
    // that reopen downwards.
    const platform::Directory* ancestor = &(*input_.folder);
    size_t from = input_.root.size();
    for (size_t i = self.stack.size() - 1; i-- > 0;) {
      const Pending& entry = *self.stack[i];
      if (!entry.evicted && entry.handle().isOpen()) {
        ancestor = &entry.handle();
        from = entry.pathSize;
        break;
      }
    }
    if (from < below.pathSize && self.path[from] == separator) ++from;
    const std::string_view names =
        std::string_view(self.path).substr(from, below.pathSize - std::min(from, below.pathSize));
    for (int attempt = 0;; ++attempt) {
      auto again = platform::Directory::reopen(above.dir, levelsUp, *ancestor, names,
                                               below.folder->identity);
      if (again) {
        below.dir = std::move(*again);
        below.evicted = false;
        open_.fetch_add(1);
        self.evictFrom = std::min(self.evictFrom, self.stack.size() - 1);
        return;
      }
      if (!again.error().is(ErrorKind::exhausted) || attempt == exhaustedRetries) return;
      if (!evictOne(self, &below)) std::this_thread::yield();
    }
  }

  void closeHandle(Pending& entry) {
    if (entry.borrowed == nullptr && entry.dir.isOpen()) {
      entry.dir.close();
      open_.fetch_sub(1);
    }
  }

  // Closes the handle of the lowest open entry below the top: the entry above
  // it, a folder beneath it, opens it again before it goes. Called with
  // self.lock held.
  bool evictOne(Worker& self, const Pending* keep) {
    self.evictFrom = std::min(self.evictFrom, self.stack.size());
    for (size_t i = self.evictFrom; i + 1 < self.stack.size(); ++i) {
      Pending& entry = *self.stack[i];
      const bool closed = entry.evicted || entry.borrowed != nullptr || !entry.dir.isOpen();
      if (closed && i == self.evictFrom) ++self.evictFrom;
      if (closed || &entry == keep) continue;
      entry.dir.close();
      entry.evicted = true;
      open_.fetch_sub(1);
      return true;
    }
    return false;
  }

  // Takes work from the bottom of another thread's stack, where the largest
  // trees wait: a whole entry, or half of the top entry's subfolders with a
  // handle of its own. This thread's stack is empty.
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
    closeHandle(entry);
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
        auto copy = entry.dir.duplicate();
        if (!copy) continue;
        taken->dir = std::move(*copy);
        open_.fetch_add(1);
      }
      taken->borrowed = entry.borrowed;
      taken->folder = entry.folder;
      taken->pathSize = entry.pathSize;
      taken->end = entry.end;
      entry.end = entry.next + (entry.end - entry.next) / 2;
      taken->next = entry.end;
      entry.folder->pending.fetch_add(1);
      return taken;
    }
    return nullptr;
  }

  void visit(Worker& self, const Claim& claim) {
    Folder& parent = *claim.from->folder;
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
    Folder& parent = *claim.from->folder;
    const platform::DirEntry& entry = parent.subfolders.entries[claim.index];
    const std::string& path = self.path;
    if (options_.onFolder) options_.onFolder(path);
    if (canceled()) {
      owed = false;
      release(parent, 1);
      return;
    }
    auto folder = std::make_unique<Folder>();
    folder->parent = &parent;
    folder->name = std::string(parent.subfolders.name(entry));
    folder->depth = parent.depth + 1;
    folder->category = parent.category;
    folder->inTrash = parent.inTrash || namesTrash(folder->name);
    folder->candidate = parent.found != nullptr &&
                        input_.projectStacks.isCandidate(parent.found->stackIndex, folder->name);
    folder->dotName = folder->name.starts_with('.');
    folder->covered = parent.covered;
    folder->findProjects =
        parent.findProjects && !folder->inTrash && !ignoreProjectsIn(folder->name);
    folder->guardSources =
        parent.guardSources && !(parent.provenTree && holdsFetchedSources(folder->name));
    if (parent.mayHoldKnown) {
      folder->key = parent.key;
      appendElement(folder->key, pathKey(folder->name));
      lookUpKnown(*folder);
    }
    describe(*folder, path);
    if (isPrivate(folder->name)) {
      owed = false;
      return failChild(self, parent);
    }

    // `entry` and `from` are stable: only this thread takes or ends its top entry.
    auto opened = openChild(self, claim.from->handle(), folder->name, entry.id);
    if (!opened) {
      owed = false;
      return failChild(self, parent);
    }
    open_.fetch_add(1);
    auto own = std::make_unique<Pending>();
    own->dir = std::move(*opened);
    dropIfSpent(self, *claim.from);
    // Taken before the listing, so that a change while it is read shows later.
    if (folder->knownAs != nullptr || folder->candidate) folder->status = statusOf(own->dir);
    if (!own->dir.list(self.scratch)) {
      closeHandle(*own);
      owed = false;
      return failChild(self, parent);
    }
    folder->identity = own->dir.identity();
    count(self, *folder, own->dir);
    // A build tree is known for one only once listed.
    if (folder->artifact && !folder->status) folder->status = statusOf(own->dir);
    if (push(self, *folder, own)) {
      (void)folder.release();  // the stack's now, freed when its last child is done
      owed = false;
      announce();
      return;
    }
    closeHandle(*own);
    Folder& done = *folder.release();
    owed = false;
    release(done, 1);
  }

  // Once its last subfolder is open, an entry's handle is no longer needed;
  // `from` is gone afterwards.
  void dropIfSpent(Worker& self, const Pending& from) {
    std::lock_guard guard(self.lock);
    if (self.stack.empty() || self.stack.back().get() != &from || from.next < from.end) return;
    popTop(self);
  }

  // A subfolder that could not be read: it counts for nothing but makes its
  // parent incomplete.
  void failChild(Worker& self, Folder& parent) {
    ++self.skipped;
    {
      std::lock_guard guard(parent.lock);
      parent.completeUpTo = -1;
    }
    release(parent, 1);
  }

  Result<platform::Directory> openChild(Worker& self, const platform::Directory& from,
                                        std::string_view name, uint64_t id) {
    if (open_.load() >= budget_) {
      std::lock_guard guard(self.lock);
      evictOne(self, nullptr);
    }
    for (int attempt = 0;; ++attempt) {
      auto opened = from.openChild(name, id);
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

  // Counts the files of a listed folder (its listing is in self.scratch, its
  // path in self.path, its handle `dir`) and keeps its subfolders for later.
  void count(Worker& self, Folder& folder, const platform::Directory& dir) {
    if (options_.onListing) options_.onListing(self.path, self.scratch);
    const platform::Listing& listing = self.scratch;
    if (!folder.inTrash && hasTrashLayout(dir, listing)) markTrash(folder);
    if (folder.parent != nullptr) decideArtifact(self, folder, dir);
    if (folder.findProjects) {
      auto found = detectProject(input_.projectStacks, input_.aiMarkers, self.path, listing);
      if (found && !input_.protectedFolders.refusesProject(self.path)) {
        folder.found = std::make_unique<Project>(std::move(*found));
      }
    } else if (folder.guardSources && !folder.artifact &&
               input_.projectStacks.match(self.path, listing)) {
      folder.sourceInside = true;
    }
    int64_t singleNamed = 0;
    for (const platform::DirEntry& item : listing.entries) {
      switch (item.type) {
        case platform::EntryType::unknown:
        // A cloud placeholder is never measured nor followed: what it holds
        // may not be on the disk.
        case platform::EntryType::cloud:
          ++self.skipped;
          folder.completeUpTo = -1;
          break;
        case platform::EntryType::link:
          ++self.skipped;
          break;
        case platform::EntryType::folderLink:
          ++self.skipped;
          folder.completeUpTo =
              std::min(folder.completeUpTo, linkReach(self.path, folder, dir, listing.name(item)));
          break;
        case platform::EntryType::other:
          break;
        case platform::EntryType::file:
          if (!addFile(self, folder, dir, listing.name(item), item)) {
            singleNamed = addBytes(singleNamed, item.size);
          }
          break;
        case platform::EntryType::folder: {
          platform::DirEntry copy = item;
          copy.nameOffset = static_cast<uint32_t>(folder.subfolders.names.size());
          folder.subfolders.names += listing.name(item);
          folder.subfolders.entries.push_back(copy);
          break;
        }
      }
    }
    // Before the subfolders are on the stack, where other threads add to it.
    // Files with several names are left out, so the count never passes the
    // total, where they count once.
    if (options_.counters != nullptr) options_.counters->addFolder(self.path, listing, singleNamed);
  }

  // Puts a counted folder with subfolders on this thread's stack, where it
  // belongs to the walk; false, with nothing changed, for one without. A
  // failure leaves the folder and the entry with the caller.
  bool push(Worker& self, Folder& folder, std::unique_ptr<Pending>& entry) {
    const size_t subfolders = folder.subfolders.entries.size();
    if (subfolders == 0) return false;
    folder.pending.store(subfolders + 1);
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

  // Whether a subfolder is an artefact is known once its own listing is read:
  // an artefact is walked as covered and searched for no projects; anything
  // else is an ordinary folder, so a project kept in it is found in turn.
  void decideArtifact(Worker& self, Folder& folder, const platform::Directory& dir) {
    const ProjectStacks& stacks = input_.projectStacks;
    if (folder.candidate) {
      const size_t stack = folder.parent->found->stackIndex;
      if (const ArtifactFolder* artifact =
              stacks.artifact(stack, folder.name, dir, self.path, self.scratch)) {
        folder.artifact = true;
        folder.provenTree = stacks.knowsBuildTrees(stack);
        folder.guardSources = !artifact->holdsPackages;
      }
    }
    if (!folder.artifact && folder.findProjects) {
      if (const auto tree = stacks.buildTree(dir, self.path, self.scratch);
          tree && (hasProjectAbove(folder) || mayStandAlone(folder, self.path, tree->proof))) {
        folder.artifact = true;
        folder.buildTree = true;
        folder.provenTree = true;
        folder.guardSources = true;
        folder.treeStack = tree->stack;
      }
    }
    if (!folder.artifact) return;
    folder.covered = true;
    folder.findProjects = false;
    if (folder.node) folder.node->known = true;
  }

  // Every ancestor is still open and its project, if any, was found before
  // its subfolders.
  static bool hasProjectAbove(const Folder& folder) {
    for (const Folder* above = folder.parent; above != nullptr; above = above->parent) {
      if (above->found) return true;
    }
    return false;
  }

  // A build tree with no project above makes its parent one, which a folder
  // that is never a project cannot be.
  bool mayStandAlone(const Folder& folder, const std::string& path,
                     const BuildTreeProof& proof) const {
    return standsAlone(folder.name, proof) &&
           !input_.protectedFolders.refusesProject(paths::dirName(path));
  }

  // A Trash known by its layout: its sizes count, nothing in it is offered.
  static void markTrash(Folder& folder) {
    folder.inTrash = true;
    folder.findProjects = false;
    folder.knownAs = nullptr;
    folder.knownKey = nullptr;
  }

  // Counts one file; true when it has several names.
  bool addFile(Worker& self, Folder& folder, const platform::Directory& dir, std::string_view name,
               const platform::DirEntry& entry) {
    folder.newestNs = std::max(folder.newestNs, entry.modifiedNs);
    auto known = input_.known.end();
    if (folder.mayHoldKnown && !folder.inTrash) {
      std::string key = folder.key;
      appendElement(key, pathKey(name));
      known = input_.known.find(key);
    }
    const bool measured = folder.covered || known != input_.known.end();
    const platform::FileNames names = namesOf(dir, name, entry, measured);
    const uint32_t links = names.links;
    const FileIdentity identity =
        names.identity.value_or(FileIdentity{folder.identity.volume, entry.id});
    const bool shared = links > 1 && (entry.id != 0 || names.identity.has_value());
    if (!shared || firstName(folder, identity, entry.size, links)) {
      folder.bytes = addBytes(folder.bytes, entry.size);
    }
    if (known != input_.known.end()) {
      std::string filePath = self.path;
      appendElement(filePath, name);
      // Everything a clean checks comes from the listing that gave the size.
      FileInfo info;
      info.name = std::string(name);
      info.size = entry.size;
      info.modifiedNs = entry.modifiedNs;
      info.isRegular = true;
      if (entry.attributes != 0) info.attributes = entry.attributes;
      if (entry.id != 0 || names.identity) info.identity = identity;
      info.path = filePath;
      MeasuredTarget measured =
          measuredTarget(filePath, std::move(info), entry.size, !known->second.detectOnly);
      if (shared) {
        measured.sharedBytes = entry.size;
        measured.shared.push_back(
            SharedFile{identity.index, identity.indexHigh, entry.size, 1, links});
      }
      std::lock_guard guard(resultsLock_);
      result_.measurements[known->first] = std::move(measured);
    }
    if (folder.node && folder.depth <= maxFileNodeDepth && entry.size >= minFileNodeBytes) {
      std::string filePath = self.path;
      appendElement(filePath, name);
      attachChild(*folder.node, Node{std::string(name),
                                     std::move(filePath),
                                     Category::media,
                                     entry.size,
                                     folder.covered,
                                     {}});
    }
    return shared;
  }

  // How many names a listed file has. A listing without link counts
  // (Windows) is asked for them only where a clean could take the file
  // (`measured`), so the plain walk costs nothing more.
  static platform::FileNames namesOf(const platform::Directory& dir, std::string_view name,
                                     const platform::DirEntry& entry, bool measured) {
    if (entry.links != 0) return platform::FileNames{entry.links, std::nullopt};
    if (!measured) return platform::FileNames{0, std::nullopt};
    return dir.linkCount(name).value_or(platform::FileNames{});
  }

  // Notes a name of a file with several; true when it is the file's first
  // name below the folder, whose size then counts.
  static bool firstName(Folder& folder, const FileIdentity& identity, int64_t size,
                        uint32_t links) {
    if (!folder.linked) folder.linked = std::make_unique<LinkedFiles>();
    auto [at, added] = folder.linked->try_emplace(fileIdOf(identity), Linked{size, 1, links});
    if (added) return true;
    if (++at->second.names >= at->second.links) folder.linked->erase(at);
    return false;
  }

  // Adds what a subfolder met of files with several names to its parent: a
  // file met in both counted once, and forgotten once all its names are met.
  // The larger set takes in the smaller one, which keeps the cost low.
  static void mergeLinked(Folder& parent, std::unique_ptr<LinkedFiles> below) {
    if (!below || below->empty()) return;
    if (!parent.linked || parent.linked->size() < below->size()) std::swap(parent.linked, below);
    if (!below) return;
    for (const auto& [id, file] : *below) {
      auto [at, added] = parent.linked->try_emplace(id, file);
      if (added) continue;
      parent.bytes = addBytes(parent.bytes, -file.size);
      at->second.names += file.names;
      if (at->second.names >= at->second.links) parent.linked->erase(at);
    }
  }

  static bool isComplete(const Folder& folder) { return folder.depth <= folder.completeUpTo; }

  // How far up the link `name` in `folder` (at `path`) leaves the walk whole:
  // the depth of the deepest folder above it that also holds its target, or
  // -1 when it leads out of the scan folder or cannot be read. Only inside
  // what a clean could move: its text is read, and resolved as the system
  // would, since a link on the way can lead elsewhere than the text reads.
  int linkReach(const std::string& path, const Folder& folder, const platform::Directory& dir,
                std::string_view name) const {
    if (!folder.covered) return -1;
    Result<std::string> text = dir.linkTarget(name);
    if (!text || text->empty()) return -1;
    // A rooted target without a volume depends on the current drive.
    if (!paths::isAbsolute(*text) && paths::isSeparator(text->front())) return -1;
    const Result<std::string> resolved = platform::resolveLinkText(path, *text);
    if (!resolved) return -1;
    const std::string& target = *resolved;
    std::optional<std::string> from = paths::relative(startPath_, path);
    std::optional<std::string> to = paths::relative(startPath_, target);
    if (!from || !to || !containsPath(startPath_, target)) return -1;
    if (*from == ".") from->clear();
    if (*to == ".") to->clear();
    const std::vector<std::string_view> a = paths::split(*from);
    const std::vector<std::string_view> b = paths::split(*to);
    int depth = 0;
    while (static_cast<size_t>(depth) < std::min(a.size(), b.size()) &&
           pathKey(a[static_cast<size_t>(depth)]) == pathKey(b[static_cast<size_t>(depth)])) {
      ++depth;
    }
    return depth;
  }

  // Drops `count` references to a folder; the last one completes it and then,
  // in turn, every ancestor whose last subfolder it was.
  // Never throws: a failure while completing a folder stops the walk, and the
  // folders above are still released, so every thread can end.
  void release(Folder& folder, size_t count) {
    Folder* current = &folder;
    if (current->pending.fetch_sub(count) != count) return;
    for (;;) {
      Folder* parent = current->parent;
      const bool live = !stopped_.load();
      if (live) {
        try {
          complete(*current);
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
          addToParent(*current, *parent);
        } catch (...) {
          noteFailure();
        }
      }
      delete current;
      if (parent->pending.fetch_sub(1) != 1) return;
      current = parent;
    }
  }

  // The path of a folder, built from its ancestors' names.
  std::string pathOf(const Folder& folder) const {
    std::vector<const Folder*> chain;
    for (const Folder* at = &folder; at->parent != nullptr; at = at->parent) chain.push_back(at);
    std::string path = startPath_;
    for (auto at = chain.rbegin(); at != chain.rend(); ++at) appendElement(path, (*at)->name);
    return path;
  }

  // What the clean will check of a folder: its status from the handle that
  // listed it, or no identity when that could not be read.
  static FileInfo infoOf(const Folder& folder, const std::string& path) {
    FileInfo info = folder.status.value_or(FileInfo{});
    info.path = path;
    info.name = folder.name;
    info.isDir = true;
    return info;
  }

  static std::optional<FileInfo> statusOf(const platform::Directory& dir) {
    Result<FileInfo> status = dir.status();
    if (!status) return std::nullopt;
    return std::move(*status);
  }

  // The steps once everything below a folder is counted: its project, its
  // measurement as a known location, its node.
  void complete(Folder& folder) {
    if (!folder.trees.empty()) {
      if (!folder.found) {
        folder.found = std::make_unique<Project>(
            makeProject(input_.projectStacks, input_.aiMarkers, pathOf(folder), folder.treesStack));
      }
      for (MeasuredTarget& tree : folder.trees) folder.found->entries.push_back(std::move(tree));
    }
    if (folder.found && !folder.found->entries.empty()) {
      if (folder.newestNs != noTime) folder.found->modifiedNs = folder.newestNs;
      std::vector<MeasuredTarget>& entries = folder.found->entries;
      std::sort(entries.begin(), entries.end(),
                [](const MeasuredTarget& a, const MeasuredTarget& b) {
                  return a.entry.path < b.entry.path;
                });
      // Filed by the path as written on disk: two folders whose names differ
      // only in case (a case-sensitive folder) are two projects.
      std::string key = folder.found->path;
      std::lock_guard guard(resultsLock_);
      result_.projects[std::move(key)] = std::move(*folder.found);
    }
    if (folder.knownAs != nullptr) {
      const std::string path = pathOf(folder);
      MeasuredTarget measured = measuredTarget(path, infoOf(folder, path), folder.bytes,
                                               isComplete(folder) && !folder.knownAs->detectOnly);
      noteShared(measured, folder);
      std::lock_guard guard(resultsLock_);
      result_.measurements[*folder.knownKey] = std::move(measured);
    }
    if (folder.node) {
      folder.node->bytes = folder.bytes;
      trimChildren(folder.node->children);
    }
  }

  // Whether a known location is `path` or lies beneath it.
  bool holdsKnown(const std::string& path) const {
    for (const auto& [key, known] : input_.known) {
      if (containsPath(path, known.path)) return true;
    }
    return false;
  }

  // An artefact found to hold someone's source is an ordinary folder after all.
  static void forgetKnown(Node& node) {
    node.known = false;
    for (Node& child : node.children) forgetKnown(child);
  }

  // The files of a measured folder that keep names outside it.
  static void noteShared(MeasuredTarget& measured, const Folder& folder) {
    if (!folder.linked) return;
    measured.shared.reserve(folder.linked->size());
    for (const auto& [id, file] : *folder.linked) {
      measured.sharedBytes = addBytes(measured.sharedBytes, file.size);
      measured.shared.push_back(
          SharedFile{id.index, id.indexHigh, file.size, file.names, file.links});
    }
  }

  void addToParent(Folder& folder, Folder& parent) {
    std::optional<MeasuredTarget> artifact;
    if (folder.artifact && folder.bytes > 0) {
      const std::string path = pathOf(folder);
      const bool holdsKnownLocation = holdsKnown(path);
      if (folder.sourceInside && !holdsKnownLocation && folder.node) forgetKnown(*folder.node);
      if (!holdsKnownLocation && !folder.sourceInside) {
        artifact = measuredTarget(path, infoOf(folder, path), folder.bytes, isComplete(folder));
        noteShared(*artifact, folder);
      }
    }
    // A build tree belongs to the nearest project above it. Every ancestor is
    // still open and its project, if any, was found before its subfolders.
    Folder* owner = &parent;
    if (artifact && folder.buildTree) {
      for (Folder* above = &parent; above != nullptr; above = above->parent) {
        if (above->found) {
          owner = above;
          break;
        }
      }
    }
    {
      std::lock_guard guard(parent.lock);
      parent.bytes = addBytes(parent.bytes, folder.bytes);
      parent.completeUpTo = std::min(parent.completeUpTo, folder.completeUpTo);
      parent.sourceInside = parent.sourceInside || folder.sourceInside;
      mergeLinked(parent, std::move(folder.linked));
      if (!folder.covered && !folder.dotName)
        parent.newestNs = std::max(parent.newestNs, folder.newestNs);
      if (parent.node && folder.node && folder.bytes > 0) {
        attachChild(*parent.node, std::move(*folder.node));
      }
    }
    if (!artifact) return;
    std::lock_guard guard(owner->lock);
    if (owner->found) {
      owner->found->entries.push_back(std::move(*artifact));
      return;
    }
    if (owner->trees.empty() || folder.treeStack < owner->treesStack) {
      owner->treesStack = folder.treeStack;
    }
    owner->trees.push_back(std::move(*artifact));
  }

  Context& ctx_;
  const WalkInput& input_;
  const WalkOptions& options_;
  WalkResult result_;
  std::unordered_set<std::string> knownAncestors_;
  std::unordered_set<std::string> trashKeys_;
  std::vector<std::unique_ptr<Worker>> workers_;
  std::string startPath_;
  std::unique_ptr<Folder> start_;
  uint64_t budget_ = 0;
  std::atomic<uint64_t> open_{0};
  std::atomic<bool> stopped_{false};
  std::atomic<bool> finished_{false};
  std::atomic<uint64_t> epoch_{0};
  std::atomic<size_t> idle_{0};
  std::atomic<size_t> nextVictim_{0};
  std::mutex idleLock_;
  std::condition_variable wake_;
  std::mutex resultsLock_;  // measurements and projects
  std::mutex failureLock_;
  std::exception_ptr failure_;
};

}  // namespace

size_t defaultWalkThreads() {
  const size_t hardware = std::thread::hardware_concurrency();
  return std::clamp<size_t>(walkThreadsPerCore * hardware, 2, maxWalkThreads);
}

WalkResult walkFolder(Context& ctx, const WalkInput& input, const WalkOptions& options) {
  return Walker(ctx, input, options).run();
}

}  // namespace dravik
