// A folder's totals reach its parent when its last subfolder is done, and
// every merge is by a fixed order, so the result is the same whichever
// threads visited which folders.
#include "scan/walk_accounting.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "base/byte_count.h"
#include "base/lexical_path.h"
#include "paths/path_rules.h"
#include "platform/fs.h"
#include "scan/build_tree.h"
#include "scan/cache_tag.h"
#include "scan/categories.h"
#include "scan/linked_files.h"
#include "scan/size_tree.h"
#include "scan/trash_layout.h"

namespace dravik {

namespace {

// A folder's newest file time before it has seen a file.
constexpr int64_t noTime = std::numeric_limits<int64_t>::min();
// Nothing below a folder is unread.
constexpr int wholeDepth = std::numeric_limits<int>::max();

}  // namespace

// Something that keeps folders from being whole: every folder deeper than
// `reach` on the way down to `path`.
struct Blocker {
  int reach = -1;
  LockReason reason = LockReason::unreadable;
  std::string path;
};

// One folder from its listing until its last subfolder is done.
struct AccountedFolder final : WalkedFolder {
  using WalkedFolder::WalkedFolder;

  AccountedFolder* up() const { return static_cast<AccountedFolder*>(parent); }

  std::string name;
  Category category = Category::other;
  const std::string* knownKey = nullptr;  // set when it is a known location
  const Candidate* knownAs = nullptr;
  std::string key;  // its path key, kept only where a known location may lie below
  bool mayHoldKnown = false;
  bool covered = false;
  bool findProjects = false;
  bool candidate = false;  // named as an artefact of its parent's project; its listing decides
  bool artifact = false;
  const ArtifactFolder* artifactEntry = nullptr;  // the stack's entry it is an artefact by
  bool buildTree = false;  // an artefact by its own build tree file, owned by the nearest project
  size_t treeStack = 0;
  bool provenTree = false;  // a build tree its cache proves
  // It is or lies in an artefact whose subtree must hold no build file.
  bool guardSources = false;
  // A folder below it holds a build file while guardSources: someone's source.
  bool sourceInside = false;
  // It holds a cache tag and nothing claimed it when it was listed; offered
  // once done unless what lies below claims it.
  bool tagged = false;
  bool inTagged = false;  // it lies in a tagged folder
  // It or a folder below is a project, an artefact or a known location.
  bool claimedInside = false;
  bool dotName = false;  // its name begins with "."
  bool inTrash = false;  // it is or lies in a Trash or Recycle Bin: nothing there is offered
  // Read from the open folder before it was listed, for a folder that a clean
  // may move: what the clean later checks must be what was listed, whatever
  // the name leads to by the time the folder is done.
  std::optional<FileInfo> status;
  std::unique_ptr<Project> found;
  // Build trees below it with no project between: they make it a project of
  // the first of their stacks.
  std::vector<MeasuredTarget> trees;
  size_t treesStack = 0;
  // Its project's artefacts that say what moving them loses: path and note.
  std::vector<std::pair<std::string, const std::string*>> notes;

  std::mutex lock;  // guards what subfolders add once they run on other threads
  int64_t bytes = 0;
  // The space below it on the disk, its own included, each file once.
  int64_t diskBytes = 0;
  // Something below is unread for every folder on the way down to it that is
  // deeper than this: a link that stays inside a folder leaves that folder
  // and those above it whole. A folder is complete when its depth is at most this.
  int completeUpTo = wholeDepth;
  // Files below with names the walk has not all met yet; null while there are none.
  std::unique_ptr<LinkedFiles> linked;
  // Why it or folders below are not whole, kept where a clean could take
  // them: none that another reaches as far with a path as early (addBlocker).
  std::vector<Blocker> blockers;
  // Newest modification time of the files below it that count towards a
  // project's idle time: not in artefacts, known locations or dot-folders.
  int64_t newestNs = noTime;
  std::unique_ptr<Node> node;
};

namespace {

AccountedFolder& accounted(WalkedFolder& folder) {
  return static_cast<AccountedFolder&>(folder);
}

bool isComplete(const AccountedFolder& folder) {
  return folder.depth <= folder.completeUpTo;
}

// The scan folder's name in the tree: its last name, or for the root of a
// volume the volume's last element ("C:" for "C:\").
std::string rootName(std::string_view path) {
  const std::string_view name = paths::lastName(path);
  const std::string_view volume = paths::volumeName(path);
  if (volume.empty() || !paths::isSeparator(name.front())) return std::string(name);
  const size_t separator = volume.find_last_of("\\/");
  return std::string(separator == std::string_view::npos ? volume : volume.substr(separator + 1));
}

// A measured location; safe only when `info` carries the identity that a
// clean checks and the Windows shell can be handed its path.
MeasuredTarget measuredTarget(const std::string& path, FileInfo info, int64_t bytes,
                              int64_t diskBytes, bool safe) {
  MeasuredTarget measured;
  measured.entry.name = std::string(paths::lastName(path));
  measured.entry.path = path;
  measured.entry.bytes = bytes;
  measured.entry.diskBytes = diskBytes;
  measured.locked = shellCannotAddress(path);
  measured.safe = safe && info.identity.has_value() && !measured.locked;
  if (info.identity) measured.info = std::move(info);
  return measured;
}

// What the clean will check of a folder: its status from the open folder that
// listed it, or no identity when that could not be read.
FileInfo infoOf(const AccountedFolder& folder, const std::string& path) {
  FileInfo info = folder.status.value_or(FileInfo{});
  info.path = path;
  info.name = folder.name;
  info.isDir = true;
  return info;
}

std::optional<FileInfo> statusOf(const platform::Directory& dir) {
  Result<FileInfo> status = dir.status();
  if (!status) return std::nullopt;
  return std::move(*status);
}

// How many names a listed file has. A listing without link counts (Windows)
// is asked for them only where a clean could take the file (`measured`), so
// the plain walk costs nothing more.
platform::FileNames namesOf(const platform::Directory& dir, std::string_view name,
                            const platform::DirEntry& entry, bool measured) {
  if (entry.links != 0) return platform::FileNames{entry.links, std::nullopt};
  if (!measured) return platform::FileNames{0, std::nullopt};
  return dir.linkCount(name).value_or(platform::FileNames{});
}

// The files of a measured folder that keep names outside it.
void noteShared(MeasuredTarget& measured, const AccountedFolder& folder) {
  if (folder.linked) folder.linked->addShared(measured);
}

// A Trash known by its layout: its sizes count, nothing in it is offered.
void markTrash(AccountedFolder& folder) {
  folder.inTrash = true;
  folder.findProjects = false;
  folder.knownAs = nullptr;
  folder.knownKey = nullptr;
}

// Every ancestor is still open and its project, if any, was found before its
// subfolders.
bool hasProjectAbove(const AccountedFolder& folder) {
  for (const AccountedFolder* above = folder.up(); above != nullptr; above = above->up()) {
    if (above->found) return true;
  }
  return false;
}

// Whether a clean may take the files below the folder: it lies in a known
// location, an artefact or a tagged cache.
bool movable(const AccountedFolder& folder) {
  return folder.covered || folder.tagged || folder.inTagged;
}

// Keeps `added` unless one kept reaches as far up with a path as early in byte
// order, and drops those it outdoes in turn: what remains is the same in any
// order of arrival, so the reason a folder gives is the same for any threads.
void addBlocker(std::vector<Blocker>& blockers, Blocker added) {
  const auto outdoes = [](const Blocker& a, const Blocker& b) {
    return a.reach <= b.reach && std::tie(a.path, a.reason) <= std::tie(b.path, b.reason);
  };
  for (const Blocker& kept : blockers) {
    if (outdoes(kept, added)) return;
  }
  std::erase_if(blockers, [&](const Blocker& kept) { return outdoes(added, kept); });
  blockers.push_back(std::move(added));
}

// Makes the folder and those above it down to `reach` incomplete, for
// `reason` at `dir` joined with `name` (empty: `dir` itself). The caller
// holds the folder's lock where other threads may add to it.
void block(AccountedFolder& folder, int reach, LockReason reason, std::string_view dir,
           std::string_view name) {
  folder.completeUpTo = std::min(folder.completeUpTo, reach);
  if (!movable(folder) || reach >= folder.depth) return;
  std::string path(dir);
  if (!name.empty()) paths::append(path, name);
  addBlocker(folder.blockers, Blocker{reach, reason, std::move(path)});
}

// Why a measured folder is not movable, where nothing said so before: the
// location it holds, or the first thing in it that was not read.
void explainLock(MeasuredTarget& measured, const AccountedFolder& folder, const Candidate* known) {
  if (measured.locked) return;
  if (known != nullptr && known->detectOnly && !known->holds.empty()) {
    measured.locked = LockReason::holdsItems;
    measured.lockedPath = known->holds;
    return;
  }
  const Blocker* first = nullptr;
  for (const Blocker& blocker : folder.blockers) {
    if (blocker.reach < folder.depth &&
        (first == nullptr ||
         std::tie(blocker.path, blocker.reason) < std::tie(first->path, first->reason))) {
      first = &blocker;
    }
  }
  if (first == nullptr) return;
  measured.locked = first->reason;
  measured.lockedPath = first->path;
}

// An artefact found to hold someone's source is an ordinary folder after all;
// a tagged cache is shown as known only once it is offered.
void setKnown(Node& node, bool known) {
  node.known = known;
  for (Node& child : node.children) setKnown(child, known);
}

}  // namespace

WalkAccounting::WalkAccounting(const WalkInput& input, ScanCounters* counters)
    : input_(input), counters_(counters) {
  const auto addAncestors = [&](const std::string& key) {
    for (size_t at = 0; at < key.size(); ++at) {
      if (key[at] != paths::separator()) continue;
      if (at > 0) knownAncestors_.insert(key.substr(0, at));
      knownAncestors_.insert(key.substr(0, at + 1));
    }
  };
  for (const auto& [key, unused] : input_.known) addAncestors(key);
  // A folder's key is built where an excluded folder may lie below, so each
  // folder entered costs one look-up, whatever the number excluded.
  for (const std::string& key : input_.excluded) addAncestors(key);
  for (const std::string& trash : input_.trashFolders) {
    trashKeys_.insert(pathKey(trash));
    addAncestors(pathKey(trash));
  }
}

WalkAccounting::~WalkAccounting() = default;

WalkedFolder* WalkAccounting::enterRoot(const std::string& path) {
  startPath_ = path;
  start_ = std::make_unique<AccountedFolder>();
  AccountedFolder& start = *start_;
  start.name = rootName(path);
  start.category = Category::other;
  start.covered = false;
  start.inTrash = namesTrash(path);
  for (const std::string& trash : input_.trashFolders) {
    start.inTrash = start.inTrash || containsPath(trash, path);
  }
  start.findProjects = !start.inTrash;
  start.key = pathKey(path);
  const bool excluded = input_.excluded.contains(start.key);
  lookUpKnown(start);
  describe(start, path);
  if (excluded) {
    excluded_.fetch_add(1);
    start.completeUpTo = -1;
    return nullptr;
  }
  if (isPrivate(start.name)) {
    skipped_.fetch_add(1);
    start.completeUpTo = -1;
    return nullptr;
  }
  return &start;
}

std::unique_ptr<WalkedFolder> WalkAccounting::enter(WalkedFolder& above, std::string_view name,
                                                    const std::string& path) {
  AccountedFolder& parent = accounted(above);
  auto folder = std::make_unique<AccountedFolder>(&parent);
  folder->name = std::string(name);
  folder->category = parent.category;
  folder->inTrash = parent.inTrash || namesTrash(folder->name);
  folder->candidate = parent.found != nullptr &&
                      input_.projectStacks.isCandidate(parent.found->stackIndex, folder->name);
  folder->dotName = folder->name.starts_with('.');
  folder->covered = parent.covered;
  folder->inTagged = parent.tagged || parent.inTagged;
  folder->findProjects = parent.findProjects && !folder->inTrash && !ignoreProjectsIn(folder->name);
  folder->guardSources =
      parent.guardSources && !(parent.provenTree && holdsFetchedSources(folder->name));
  if (parent.mayHoldKnown) {
    folder->key = parent.key;
    paths::append(folder->key, pathKey(folder->name));
    if (input_.excluded.contains(folder->key)) {
      // Never opened; what lies below may not be moved with its parent.
      excluded_.fetch_add(1);
      std::lock_guard guard(parent.lock);
      block(parent, -1, LockReason::excluded, path, {});
      return nullptr;
    }
    lookUpKnown(*folder);
  }
  describe(*folder, path);
  if (isPrivate(folder->name)) {
    skipped_.fetch_add(1);
    std::lock_guard guard(parent.lock);
    block(parent, -1, LockReason::privateFolder, path, {});
    return nullptr;
  }
  return folder;
}

void WalkAccounting::opened(WalkedFolder& walked, const OpenFolder& open) {
  AccountedFolder& folder = accounted(walked);
  folder.diskBytes = open.directory().diskSize();
  // Taken before the listing, so that a change while it is read shows later.
  if (folder.knownAs != nullptr || folder.candidate) folder.status = statusOf(open.directory());
}

void WalkAccounting::unread(WalkedFolder& walked, size_t count) {
  AccountedFolder& folder = accounted(walked);
  skipped_.fetch_add(static_cast<int64_t>(count));
  // Its own subfolders, which it could not be opened again to reach.
  const std::string path = movable(folder) ? pathOf(folder) : std::string();
  std::lock_guard guard(folder.lock);
  block(folder, -1, LockReason::unreadable, path, {});
}

void WalkAccounting::unreadChild(WalkedFolder& walked, std::string_view name) {
  AccountedFolder& folder = accounted(walked);
  skipped_.fetch_add(1);
  const std::string path = movable(folder) ? pathOf(folder) : std::string();
  std::lock_guard guard(folder.lock);
  block(folder, -1, LockReason::unreadable, path, name);
}

void WalkAccounting::notFollowed(WalkedFolder& walked, std::string_view name) {
  AccountedFolder& folder = accounted(walked);
  links_.fetch_add(1);
  const std::string path = movable(folder) ? pathOf(folder) : std::string();
  std::lock_guard guard(folder.lock);
  block(folder, -1, LockReason::mountPoint, path, name);
}

void WalkAccounting::rootUnread(Error error) {
  result_.rootError = std::move(error);
  skipped_.fetch_add(1);
  start_->completeUpTo = -1;
}

WalkResult WalkAccounting::result() && {
  // Links are left out too, so they count among the skipped as well as on
  // their own: what could not be read is the difference.
  result_.skipped = skipped_.load() + links_.load();
  result_.links = links_.load();
  result_.excluded = excluded_.load();
  if (!start_) return std::move(result_);
  if (start_->node) result_.node = std::move(*start_->node);
  result_.bytes = start_->bytes;
  result_.diskBytes = start_->diskBytes;
  result_.complete = isComplete(*start_);
  return std::move(result_);
}

void WalkAccounting::lookUpKnown(AccountedFolder& folder) const {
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
void WalkAccounting::describe(AccountedFolder& folder, const std::string& path) const {
  if (folder.category == Category::other) folder.category = folderCategory(folder.name);
  folder.covered = folder.covered || folder.knownAs != nullptr;
  if (folder.depth <= maxNodeDepth) {
    folder.node =
        std::make_unique<Node>(Node{folder.name, path, folder.category, 0, folder.covered, {}});
  }
}

void WalkAccounting::listed(WalkedFolder& walked, const OpenFolder& open, const std::string& path,
                            const platform::Listing& listing) {
  AccountedFolder& folder = accounted(walked);
  const platform::Directory& dir = open.directory();
  if (!folder.inTrash && hasTrashLayout(dir, listing)) markTrash(folder);
  if (folder.parent != nullptr) decideArtifact(folder, dir, path, listing);
  noteCacheTag(folder, dir, path, listing);
  if (folder.findProjects) {
    auto found = detectProject(input_.projectStacks, input_.aiMarkers, path, listing);
    if (found && !input_.protectedFolders.refusesProject(path)) {
      folder.found = std::make_unique<Project>(std::move(*found));
    }
  } else if (folder.guardSources && !folder.artifact &&
             input_.projectStacks.holdsSource(path, listing)) {
    folder.sourceInside = true;
  }
  folder.claimedInside = folder.found || folder.artifact || folder.knownAs != nullptr;
  int64_t skipped = 0;
  int64_t links = 0;
  int64_t singleNamed = 0;
  for (const platform::DirEntry& item : listing.entries) {
    switch (item.type) {
      case platform::EntryType::unknown:
        ++skipped;
        block(folder, -1, LockReason::unreadable, path, listing.name(item));
        break;
      // A cloud placeholder is never measured nor followed: what it holds
      // may not be on the disk.
      case platform::EntryType::cloud:
        ++skipped;
        block(folder, -1, LockReason::cloudFile, path, listing.name(item));
        // What a placeholder holds here, which it frees when it moves.
        folder.diskBytes = addBytes(folder.diskBytes, item.diskSize);
        break;
      case platform::EntryType::link:
        ++links;
        folder.diskBytes = addBytes(folder.diskBytes, item.diskSize);
        break;
      case platform::EntryType::folderLink:
        ++links;
        folder.diskBytes = addBytes(folder.diskBytes, item.diskSize);
        block(folder, linkReach(path, folder, dir, listing.name(item)), LockReason::linkOutside,
              path, listing.name(item));
        break;
      case platform::EntryType::other:
      case platform::EntryType::folder:  // walked on its own
        break;
      case platform::EntryType::file:
        if (!addFile(folder, dir, path, listing.name(item), item)) {
          singleNamed = addBytes(singleNamed, item.size);
        }
        break;
    }
  }
  if (skipped != 0) skipped_.fetch_add(skipped);
  if (links != 0) links_.fetch_add(links);
  // Before the subfolders are walked, where other threads add to it. Files
  // with several names are left out, so the count never passes the total,
  // where they count once.
  if (counters_ != nullptr) counters_->addFolder(path, listing, singleNamed);
  // A build tree or a tagged cache is known for one only once listed.
  if ((folder.artifact || folder.tagged) && !folder.status) folder.status = statusOf(dir);
}

// Whether a subfolder is an artefact is known once its own listing is read:
// an artefact is walked as covered and searched for no projects; anything
// else is an ordinary folder, so a project kept in it is found in turn.
void WalkAccounting::decideArtifact(AccountedFolder& folder, const platform::Directory& dir,
                                    const std::string& path,
                                    const platform::Listing& listing) const {
  const ProjectStacks& stacks = input_.projectStacks;
  if (folder.candidate) {
    const size_t stack = folder.up()->found->stackIndex;
    if (const ArtifactFolder* artifact = stacks.artifact(stack, folder.name, dir, path, listing)) {
      folder.artifact = true;
      folder.artifactEntry = artifact;
      folder.provenTree = stacks.knowsBuildTrees(stack);
      folder.guardSources = !artifact->holdsPackages;
    }
  }
  if (!folder.artifact && folder.findProjects) {
    if (const auto tree = stacks.buildTree(dir, path, listing);
        tree && (hasProjectAbove(folder) || mayStandAlone(folder, path, tree->proof))) {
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

// A folder its maker tagged as a cache, where nothing claims it: the outermost
// such folder, never the scan folder, a Trash, a known location, an artefact
// or what lies in one, nor a folder the protected folders refuse
// (refusesTaggedCache).
void WalkAccounting::noteCacheTag(AccountedFolder& folder, const platform::Directory& dir,
                                  const std::string& path, const platform::Listing& listing) const {
  if (folder.parent == nullptr || folder.covered || folder.inTrash || folder.inTagged) return;
  if (!holdsCacheTag(dir, listing)) return;
  if (input_.protectedFolders.refusesTaggedCache(path)) return;
  folder.tagged = true;
  folder.guardSources = true;
}

// A build tree with no project above makes its parent one, which a folder
// that is never a project cannot be.
bool WalkAccounting::mayStandAlone(const AccountedFolder& folder, const std::string& path,
                                   const BuildTreeProof& proof) const {
  return standsAlone(folder.name, proof) &&
         !input_.protectedFolders.refusesProject(paths::dirName(path));
}

// Counts one file of the folder at `path`; true when it has several names.
bool WalkAccounting::addFile(AccountedFolder& folder, const platform::Directory& dir,
                             const std::string& path, std::string_view name,
                             const platform::DirEntry& entry) {
  folder.newestNs = std::max(folder.newestNs, entry.modifiedNs);
  auto known = input_.known.end();
  if (folder.mayHoldKnown && !folder.inTrash) {
    std::string key = folder.key;
    paths::append(key, pathKey(name));
    known = input_.known.find(key);
  }
  const bool measured = movable(folder) || known != input_.known.end();
  const platform::FileNames names = namesOf(dir, name, entry, measured);
  const uint32_t links = names.links;
  const FileIdentity identity =
      names.identity.value_or(FileIdentity{folder.identity.volume, entry.id});
  const bool shared = links > 1 && (entry.id != 0 || names.identity.has_value());
  if (shared && !folder.linked) folder.linked = std::make_unique<LinkedFiles>();
  if (!shared || folder.linked->addName(identity, entry.size, entry.diskSize, links)) {
    folder.bytes = addBytes(folder.bytes, entry.size);
    folder.diskBytes = addBytes(folder.diskBytes, entry.diskSize);
  }
  if (known != input_.known.end()) {
    std::string filePath = path;
    paths::append(filePath, name);
    // Everything a clean checks comes from the listing that gave the size.
    FileInfo info;
    info.name = std::string(name);
    info.size = entry.size;
    info.modifiedNs = entry.modifiedNs;
    info.isRegular = true;
    if (entry.attributes != 0) info.attributes = entry.attributes;
    if (entry.id != 0 || names.identity) info.identity = identity;
    info.path = filePath;
    MeasuredTarget measured = measuredTarget(filePath, std::move(info), entry.size, entry.diskSize,
                                             !known->second.detectOnly);
    if (shared) {
      measured.sharedBytes = entry.size;
      measured.sharedDiskBytes = entry.diskSize;
      measured.shared.push_back(
          SharedFile{identity.index, identity.indexHigh, entry.size, 1, links, entry.diskSize});
    }
    std::lock_guard guard(resultsLock_);
    countFound(measured, &known->second);
    result_.measurements[known->first] = std::move(measured);
  }
  if (folder.node && folder.depth <= maxFileNodeDepth && entry.size >= minFileNodeBytes) {
    std::string filePath = path;
    paths::append(filePath, name);
    attachChild(*folder.node, Node{std::string(name),
                                   std::move(filePath),
                                   Category::media,
                                   entry.size,
                                   folder.covered,
                                   {},
                                   entry.diskSize});
  }
  return shared;
}

// How far up the link `name` in `folder` (at `path`) leaves the walk whole:
// the depth of the deepest folder above it that also holds its target, or -1
// when it leads out of the scan folder or cannot be read. Only inside what a
// clean could move: its text is read, and resolved as the system would, since
// a link on the way can lead elsewhere than the text reads.
int WalkAccounting::linkReach(const std::string& path, const AccountedFolder& folder,
                              const platform::Directory& dir, std::string_view name) const {
  if (!movable(folder)) return -1;
  Result<std::string> text = dir.linkTarget(name);
  if (!text || text->empty()) return -1;
  // A rooted target without a volume depends on the current drive.
  if (!paths::isAbsolute(*text) && paths::isSeparator(text->front())) return -1;
  const Result<std::string> resolved = platform::resolveLinkText(path, *text);
  if (!resolved) return -1;
  std::optional<std::string> from = paths::relativeInside(startPath_, path);
  std::optional<std::string> to = paths::relativeInside(startPath_, *resolved);
  if (!from || !to) return -1;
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

// The path of a folder, built from its ancestors' names.
std::string WalkAccounting::pathOf(const AccountedFolder& folder) const {
  std::vector<const AccountedFolder*> chain;
  for (const AccountedFolder* at = &folder; at->parent != nullptr; at = at->up()) {
    chain.push_back(at);
  }
  std::string path = startPath_;
  for (auto at = chain.rbegin(); at != chain.rend(); ++at) paths::append(path, (*at)->name);
  return path;
}

// The steps once everything below a folder is counted: its project, its
// measurement as a known location, its node.
void WalkAccounting::complete(WalkedFolder& walked) {
  AccountedFolder& folder = accounted(walked);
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
    std::sort(entries.begin(), entries.end(), [](const MeasuredTarget& a, const MeasuredTarget& b) {
      return a.entry.path < b.entry.path;
    });
    std::sort(folder.notes.begin(), folder.notes.end());
    for (const auto& [path, note] : folder.notes) {
      std::vector<std::string>& notes = folder.found->notes;
      if (std::find(notes.begin(), notes.end(), *note) == notes.end()) notes.push_back(*note);
    }
    // Filed by the path as written on disk: two folders whose names differ
    // only in case (a case-sensitive folder) are two projects.
    std::string key = folder.found->path;
    std::lock_guard guard(resultsLock_);
    for (const MeasuredTarget& artifact : folder.found->entries) countFound(artifact, nullptr);
    if (counters_ != nullptr) counters_->addItems(1, 0);
    result_.projects[std::move(key)] = std::move(*folder.found);
  }
  if (folder.knownAs != nullptr) {
    const std::string path = pathOf(folder);
    MeasuredTarget measured =
        measuredTarget(path, infoOf(folder, path), folder.bytes, folder.diskBytes,
                       isComplete(folder) && !folder.knownAs->detectOnly);
    explainLock(measured, folder, folder.knownAs);
    noteShared(measured, folder);
    std::lock_guard guard(resultsLock_);
    countFound(measured, folder.knownAs);
    result_.measurements[*folder.knownKey] = std::move(measured);
  }
  if (folder.node) {
    folder.node->bytes = folder.bytes;
    folder.node->diskBytes = folder.diskBytes;
    trimChildren(folder.node->children);
  }
}

// Whether a known location is `path` or lies beneath it.
bool WalkAccounting::holdsKnown(const std::string& path) const {
  for (const auto& [key, known] : input_.known) {
    if (containsPath(path, known.path)) return true;
  }
  return false;
}

// Offers a tagged cache that turned out to hold nothing claimed and no
// source: its measurement goes to the results, and its node shows as known.
bool WalkAccounting::offerTagged(AccountedFolder& folder) {
  if (folder.bytes <= 0 || folder.sourceInside || folder.claimedInside) return false;
  const std::string path = pathOf(folder);
  if (holdsKnown(path)) return false;
  MeasuredTarget measured = measuredTarget(path, infoOf(folder, path), folder.bytes,
                                           folder.diskBytes, isComplete(folder));
  explainLock(measured, folder, nullptr);
  noteShared(measured, folder);
  if (folder.node) setKnown(*folder.node, true);
  std::lock_guard guard(resultsLock_);
  countFound(measured, nullptr);
  if (counters_ != nullptr) counters_->addItems(1, 0);
  result_.taggedCaches[path] = TaggedCache{std::move(measured), folder.category};
  return true;
}

// Counts a measured location towards the recommendations found so far, with
// resultsLock_ held: a known location's rule becomes an item with its first
// location that holds anything. Only files with no name elsewhere count, so
// the count never passes the items' sizes once their shared files are known.
void WalkAccounting::countFound(const MeasuredTarget& measured, const Candidate* known) {
  if (counters_ == nullptr || measured.entry.bytes <= 0) return;
  const int64_t items = known != nullptr && rulesFound_.insert(known->rule).second ? 1 : 0;
  counters_->addItems(items, std::max<int64_t>(measured.entry.bytes - measured.sharedBytes, 0));
}

void WalkAccounting::addToParent(WalkedFolder& walked, WalkedFolder& above) {
  AccountedFolder& folder = accounted(walked);
  AccountedFolder& parent = accounted(above);
  std::optional<MeasuredTarget> artifact;
  if (folder.artifact && folder.bytes > 0) {
    const std::string path = pathOf(folder);
    const bool holdsKnownLocation = holdsKnown(path);
    if (folder.sourceInside && !holdsKnownLocation && folder.node) setKnown(*folder.node, false);
    if (!holdsKnownLocation && !folder.sourceInside) {
      artifact = measuredTarget(path, infoOf(folder, path), folder.bytes, folder.diskBytes,
                                isComplete(folder));
      explainLock(*artifact, folder, nullptr);
      noteShared(*artifact, folder);
    }
  }
  const bool offeredTag = folder.tagged && offerTagged(folder);
  // A build tree belongs to the nearest project above it. Every ancestor is
  // still open and its project, if any, was found before its subfolders.
  AccountedFolder* owner = &parent;
  if (artifact && folder.buildTree) {
    for (AccountedFolder* above = &parent; above != nullptr; above = above->up()) {
      if (above->found) {
        owner = above;
        break;
      }
    }
  }
  {
    std::lock_guard guard(parent.lock);
    parent.bytes = addBytes(parent.bytes, folder.bytes);
    parent.diskBytes = addBytes(parent.diskBytes, folder.diskBytes);
    parent.completeUpTo = std::min(parent.completeUpTo, folder.completeUpTo);
    if (movable(parent)) {
      for (Blocker& blocker : folder.blockers) {
        if (blocker.reach < parent.depth) addBlocker(parent.blockers, std::move(blocker));
      }
    }
    parent.sourceInside = parent.sourceInside || folder.sourceInside;
    parent.claimedInside = parent.claimedInside || folder.claimedInside;
    mergeLinked(parent.linked, std::move(folder.linked), parent.bytes, parent.diskBytes);
    if (!folder.covered && !folder.dotName && !offeredTag) {
      parent.newestNs = std::max(parent.newestNs, folder.newestNs);
    }
    if (parent.node && folder.node && folder.bytes > 0) {
      attachChild(*parent.node, std::move(*folder.node));
    }
  }
  if (!artifact) return;
  std::lock_guard guard(owner->lock);
  if (owner->found) {
    if (folder.artifactEntry != nullptr && !folder.artifactEntry->note.empty()) {
      owner->notes.emplace_back(artifact->entry.path, &folder.artifactEntry->note);
    }
    owner->found->entries.push_back(std::move(*artifact));
    return;
  }
  if (owner->trees.empty() || folder.treeStack < owner->treesStack) {
    owner->treesStack = folder.treeStack;
  }
  owner->trees.push_back(std::move(*artifact));
}

}  // namespace dravik
