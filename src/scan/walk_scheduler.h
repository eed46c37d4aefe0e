#pragma once

// How a walk visits its folders: a pool of threads that take folders as units
// of work from a FolderSource, within a budget of folders open at once, and
// hand each folder's listing to a WalkVisitor, which does the counting. It
// knows nothing of sizes, known locations or projects; the visitor knows
// nothing of threads, stacks or handles.

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "platform/directory.h"
#include "platform/file_info.h"
#include "scan/folder_source.h"

namespace dravik {

// How many parts of a folder are still out: its subfolders not yet done and
// the stacks' entries that still refer to it. Whoever gives back the last
// part completes the folder, on whichever thread that happens.
class PendingCount {
 public:
  // Before the folder is shared with other threads.
  void set(size_t parts) { parts_.store(parts); }
  // Another entry refers to it.
  void add(size_t parts) { parts_.fetch_add(parts); }
  // True for the caller that gave back the last part.
  [[nodiscard]] bool release(size_t parts) { return parts_.fetch_sub(parts) == parts; }

 private:
  std::atomic<size_t> parts_{1};
};

// The scheduler's part of a folder, from its listing until its last subfolder
// is done; the visitor's record of the folder derives from it.
struct WalkedFolder {
  // The scan folder's, or that of a subfolder of `parent`.
  explicit WalkedFolder(WalkedFolder* parent = nullptr)
      : parent(parent), depth(parent == nullptr ? 0 : parent->depth + 1) {}
  virtual ~WalkedFolder() = default;

  WalkedFolder* const parent;    // null for the scan folder
  const int depth;               // 0 for the scan folder
  FileIdentity identity;         // as it was opened: a folder opened again must be it
  platform::Listing subfolders;  // its subfolder entries, names copied out of the listing
  PendingCount pending;
};

// What the scheduler tells of each folder, on whichever walk thread visits
// it. For one folder the calls come in order: enter (enterRoot), opened,
// listed, unread for subfolders that could not be read, then complete and
// addToParent once everything below it is done. Calls for different folders
// come at once from several threads; a parent is never dropped before its
// subfolders. A call that throws stops the walk.
class WalkVisitor {
 public:
  virtual ~WalkVisitor() = default;

  // The scan folder's record, which the visitor keeps; null when the folder
  // must not be listed (the visitor has counted why).
  virtual WalkedFolder* enterRoot(const std::string& path) = 0;
  // A new record for the subfolder `name` of `parent`, about to be opened at
  // `path`; null when it must not be opened (the visitor has counted why).
  virtual std::unique_ptr<WalkedFolder> enter(WalkedFolder& parent, std::string_view name,
                                              const std::string& path) = 0;
  // Open and not listed yet: what is read of it now is what is then listed.
  virtual void opened(WalkedFolder& folder, const OpenFolder& open) = 0;
  // Listed as `listing`; its folders are walked next.
  virtual void listed(WalkedFolder& folder, const OpenFolder& open, const std::string& path,
                      const platform::Listing& listing) = 0;
  // `count` subfolders of `folder` could not be opened or listed.
  virtual void unread(WalkedFolder& folder, size_t count) = 0;
  // The subfolder `name` of `folder` could not be opened or listed.
  virtual void unreadChild(WalkedFolder& folder, std::string_view name) {
    (void)name;
    unread(folder, 1);
  }
  // The subfolder `name` of `folder` turned out a link or a mount point when
  // it was opened, and was not followed.
  virtual void notFollowed(WalkedFolder& folder, std::string_view name) {
    unreadChild(folder, name);
  }
  // The scan folder could not be listed.
  virtual void rootUnread(Error error) = 0;
  // Everything below `folder` is counted.
  virtual void complete(WalkedFolder& folder) = 0;
  // What `folder` holds goes to its parent, just before it is dropped.
  virtual void addToParent(WalkedFolder& folder, WalkedFolder& parent) = 0;
};

// How the scheduler walks; the defaults are the engine's.
struct WalkSchedule {
  // How many threads walk; 0 means defaultWalkThreads(). One thread visits
  // folders in a fixed order, depth first in listing order.
  size_t threads = 0;
  // How many folders may be open at once, the scan folder left out; 0 means
  // half of what the source could still open. Past it, waiting folders
  // close and are opened again later.
  size_t maxOpenFolders = 0;
  // Called with each folder's path as its visit starts, on the thread that
  // visits it; lets a test change the tree at a precise moment.
  std::function<void(const std::string& path)> onFolder;
  // Called with each folder's listing before it is counted; lets a test show
  // the walk entries that no file system at hand can make (cloud placeholders).
  std::function<void(const std::string& path, platform::Listing& listing)> onListing;
};

// Visits the scan folder at `root`, open as source.root(), and every folder
// below it once, telling `visitor`. False when `ctx` was done first: the
// visitor then saw only part of the tree. A failure of the standard library
// on any thread (memory, a thread refused), here or in the visitor, stops the
// walk and is thrown again here once every thread has ended.
bool scheduleWalk(Context& ctx, const FolderSource& source, WalkVisitor& visitor,
                  const std::string& root, const WalkSchedule& schedule);

// The walk's threads: by default two per hardware thread, at least two, at
// most this many. Status queries wait on the disk when the cache is cold: on
// two cores, four threads walked a cold tree twice as fast as two and a warm
// one a tenth slower.
inline constexpr size_t walkThreadsPerCore = 2;
inline constexpr size_t maxWalkThreads = 16;
size_t defaultWalkThreads();

}  // namespace dravik
