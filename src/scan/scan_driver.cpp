// The scan action: known locations from the catalogue, one walk of the chosen
// folder, and the recommendations made of what it measured.
#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/byte_count.h"
#include "base/hex.h"
#include "base/lexical_path.h"
#include "catalog/catalog_store.h"
#include "paths/path_rules.h"
#include "paths/user_paths.h"
#include "platform/crypto.h"
#include "platform/directory.h"
#include "platform/fs.h"
#include "scan/indexed_volume.h"
#include "scan/scan_driver.h"
#include "scan/trash_layout.h"
#include "scan/walk.h"

namespace dravik {
namespace {

Item ruleItem(const CatalogRule& rule) {
  Item item;
  item.id = rule.id;
  item.title = rule.title;
  item.note = rule.note;
  item.category = rule.category;
  item.safety = Safety::review;
  item.kind = ItemKind::cache;
  return item;
}

Item projectItem(const Project& found) {
  Item item;
  item.id = projectId(found.path);
  item.title = paths::baseName(found.path);
  item.note = found.stack;
  if (!found.aiTools.empty()) {
    item.note += " \u00b7 ";
    for (size_t i = 0; i < found.aiTools.size(); ++i) {
      if (i > 0) item.note += ", ";
      item.note += found.aiTools[i];
    }
  }
  // What moving its artefacts loses follows, a line each.
  for (const std::string& note : found.notes) item.note += "\n" + note;
  item.category = Category::code;
  item.safety = Safety::review;
  item.kind = ItemKind::project;
  if (found.modifiedNs) {
    item.modified = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::nanoseconds(*found.modifiedNs)));
  }
  return item;
}

Item taggedItem(const std::string& path, Category category) {
  Item item;
  item.id = taggedCacheId(path);
  item.title = paths::baseName(path);
  item.note = std::string(taggedCacheNote);
  item.category = category;
  item.safety = Safety::review;
  item.kind = ItemKind::cache;
  return item;
}

// An item's files with several names: one that several of its targets hold
// counts once in its size, and is shared only while some of its names lie
// outside all of them.
void countSharedOnce(Item& item, const std::vector<MeasuredTarget>& targets) {
  if (targets.size() == 1) {
    item.sharedBytes = targets[0].sharedBytes;
    item.sharedDiskBytes = targets[0].sharedDiskBytes;
  } else {
    struct Names {
      int64_t size = 0;
      uint64_t names = 0;
      uint32_t links = 0;
      int targets = 0;
      int64_t diskSize = 0;
    };
    std::map<std::pair<uint64_t, uint64_t>, Names> files;
    for (const MeasuredTarget& target : targets) {
      for (const SharedFile& file : target.shared) {
        Names& met = files[{file.indexHigh, file.index}];
        met.size = file.size;
        met.names += file.names;
        met.links = file.links;
        ++met.targets;
        met.diskSize = file.diskSize;
      }
    }
    for (const auto& [identity, met] : files) {
      item.bytes = addBytes(item.bytes, -(met.size * (met.targets - 1)));
      item.diskBytes = addBytes(item.diskBytes, -(met.diskSize * (met.targets - 1)));
      if (met.names < met.links) {
        item.sharedBytes = addBytes(item.sharedBytes, met.size);
        item.sharedDiskBytes = addBytes(item.sharedDiskBytes, met.diskSize);
      }
    }
  }
}

// The files whose names all lie in two or more locations that a clean may
// move, grouped by those locations; then the files are dropped, since a
// clean needs none of them. A location shared by several items counts once.
void recordSharedBetween(ScanResult& result, TargetsById& plan) {
  struct Names {
    int64_t size = 0;
    uint64_t names = 0;
    uint32_t links = 0;
    std::vector<size_t> holders;  // positions in `locations`
    int64_t diskSize = 0;
  };
  std::vector<const std::string*> locations;
  std::set<std::string> seen;
  std::map<std::pair<uint64_t, uint64_t>, Names> files;
  for (const auto& [id, targets] : plan) {
    for (const MeasuredTarget& target : targets) {
      if (target.shared.empty() || !seen.insert(pathKey(target.entry.path)).second) continue;
      for (const SharedFile& file : target.shared) {
        Names& met = files[{file.index, file.indexHigh}];
        met.size = file.size;
        met.names += file.names;
        met.links = file.links;
        met.holders.push_back(locations.size());
        met.diskSize = file.diskSize;
      }
      locations.push_back(&target.entry.path);
    }
  }
  std::map<std::vector<size_t>, std::pair<int64_t, int64_t>> groups;  // bytes, disk bytes
  for (const auto& [identity, met] : files) {
    // Every name met, and each in one location only: a name counted twice
    // would make a file look freed that is not.
    if (met.holders.size() > 1 && met.names == met.links) {
      auto& [bytes, diskBytes] = groups[met.holders];
      bytes = addBytes(bytes, met.size);
      diskBytes = addBytes(diskBytes, met.diskSize);
    }
  }
  for (const auto& [holders, sizes] : groups) {
    SharedBetween shared;
    for (const size_t at : holders) shared.paths.push_back(*locations[at]);
    shared.bytes = sizes.first;
    shared.diskBytes = sizes.second;
    result.sharedBetween.push_back(std::move(shared));
  }
  std::stable_sort(
      result.sharedBetween.begin(), result.sharedBetween.end(),
      [](const SharedBetween& a, const SharedBetween& b) { return a.bytes > b.bytes; });
  for (auto& [id, targets] : plan) {
    for (MeasuredTarget& target : targets) std::vector<SharedFile>().swap(target.shared);
  }
}

// The most targets one rule path with a "*" gives: the first matches in the
// byte order of their names.
constexpr size_t maxPatternMatches = 64;

// The targets of a rule path with a "*": the folders of the listing whose
// names match, read through handles opened from the scan folder down, never
// through a link. When the listed folder lies above the scan folder, only the
// name on the way down to the scan folder can lead inside it.
std::vector<std::string> patternTargets(const platform::Directory& scanned, const std::string& root,
                                        const PlatformPaths& folders, const RulePath& path) {
  const Result<TargetPattern> pattern = folders.rulePattern(path);
  if (!pattern) return {};
  std::vector<std::string> names;
  if (const std::optional<std::string> down = paths::relativeInside(root, pattern->folder)) {
    std::optional<platform::Directory> opened;
    for (const std::string_view element : paths::split(*down)) {
      if (element == ".") continue;
      auto child = (opened ? *opened : scanned).openChild(element);
      if (!child) return {};
      opened = std::move(*child);
    }
    platform::Listing listing;
    if (!(opened ? *opened : scanned).list(listing)) return {};
    for (const platform::DirEntry& entry : listing.entries) {
      const std::string_view name = listing.name(entry);
      if (entry.type == platform::EntryType::folder && matchesPattern(pattern->name, name)) {
        names.emplace_back(name);
      }
    }
  } else if (const std::optional<std::string> up = paths::relativeInside(pattern->folder, root)) {
    const std::vector<std::string_view> elements = paths::split(*up);
    if (!elements.empty() && elements[0] != ".") names.emplace_back(elements[0]);
  }
  std::sort(names.begin(), names.end());
  if (names.size() > maxPatternMatches) names.resize(maxPatternMatches);
  std::vector<std::string> targets;
  for (const std::string& name : names) {
    if (auto target = folders.patternTarget(path, name)) targets.push_back(std::move(*target));
  }
  return targets;
}

// Moving one of `targets` would move a kept place, or something inside one.
bool keptBack(const KeepList& kept, const std::vector<MeasuredTarget>& targets) {
  return std::any_of(targets.begin(), targets.end(), [&](const MeasuredTarget& target) {
    return kept.covers(target.entry.path) || kept.holdsKept(target.entry.path);
  });
}

// The bytes of `entries`, each location once and one inside another counted
// in it.
// The bytes and disk bytes of `entries`, one inside another counted in it.
std::pair<int64_t, int64_t> bytesOnce(std::vector<Entry> entries) {
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.path.size() < b.path.size(); });
  KeepList counted;  // the outermost locations so far
  int64_t bytes = 0;
  int64_t diskBytes = 0;
  for (const Entry& entry : entries) {
    if (counted.covers(entry.path)) continue;
    counted.add(entry.path);
    bytes = addBytes(bytes, entry.bytes);
    diskBytes = addBytes(diskBytes, entry.diskBytes);
  }
  return {bytes, diskBytes};
}

}  // namespace

std::string projectId(std::string_view path) {
  return "project-" + hexEncode(platform::sha256(path));
}

std::string taggedCacheId(std::string_view path) {
  return "cache-tag-" + hexEncode(platform::sha256(path));
}

void addItem(ScanResult& result, TargetsById& plan, Item item,
             std::vector<MeasuredTarget> targets) {
  if (targets.empty()) return;
  std::sort(targets.begin(), targets.end(), [](const MeasuredTarget& a, const MeasuredTarget& b) {
    return a.entry.path < b.entry.path;
  });
  item.cleanable = true;
  for (const MeasuredTarget& target : targets) {
    item.bytes = addBytes(item.bytes, target.entry.bytes);
    item.diskBytes = addBytes(item.diskBytes, target.entry.diskBytes);
    item.entries.push_back(target.entry);
    item.entries.back().sharedBytes = target.sharedBytes;
    item.entries.back().sharedDiskBytes = target.sharedDiskBytes;
    item.cleanable = item.cleanable && target.safe;
    if (target.locked && !item.lockedBy) {
      item.lockedBy = LockedBy{*target.locked,
                               target.lockedPath.empty() ? target.entry.path : target.lockedPath};
    }
  }
  countSharedOnce(item, targets);
  if (item.cleanable) {
    plan[item.id] = std::move(targets);
  } else {
    item.safety = Safety::review;
  }
  result.items.push_back(std::move(item));
}

std::unordered_set<std::string> excludedKeys(const std::string& root,
                                             const std::vector<std::string>& exclude) {
  std::unordered_set<std::string> keys;
  for (const std::string& path : exclude) {
    if (path.empty()) continue;
    std::string folder = paths::isAbsolute(path) ? paths::clean(path) : paths::join(root, path);
    if (!containsPath(root, folder)) {
      Result<std::string> resolved = platform::resolveLinks(folder);
      if (!resolved || !containsPath(root, *resolved)) continue;
      folder = std::move(*resolved);
    }
    keys.insert(pathKey(folder));
  }
  return keys;
}

Result<FinishedScan> scanFolder(Context& ctx, const std::string& requested,
                                const CatalogStore& catalog, const PlatformPaths& folders,
                                ScanCounters* counters, const KeepList* kept,
                                const std::vector<std::string>& exclude) {
  TRY_ASSIGN(const ScanFolder checked, scanRoot(requested, folders.home));
  const std::string& root = checked.path;
  if (counters != nullptr) counters->setPath(root);
  // Opened once: what the walk lists through this handle is the folder whose
  // identity a clean later checks.
  auto filesystem = platform::Directory::open(root);
  if (!filesystem) return failWrapped("open scan folder", filesystem.error());
  auto rootStatus = filesystem->status();
  if (!rootStatus) return failWrapped("identify scan folder", rootStatus.error());
  FileInfo rootInfo = checked.info;
  rootInfo.identity = rootStatus->identity;

  WalkInput input;
  input.root = root;
  input.folder = &*filesystem;
  input.aiMarkers = catalog.current.aiMarkers;
  input.projectStacks = ProjectStacks(catalog.current.projectStacks());
  input.protectedFolders = ProtectedFolders(folders.home);
  input.excluded = excludedKeys(root, exclude);
  if (std::optional<std::string> trash = enclosingTrash(root)) {
    input.trashFolders.push_back(std::move(*trash));
  }
  if (!folders.trash.empty()) {
    // The home Trash where this environment puts it, and where it is when
    // XDG_DATA_HOME is unset: a session with another value uses that one.
    std::vector<std::string> trashes = {folders.trash};
    if (std::string standard = paths::join(folders.home, ".local/share/Trash");
        standard != folders.trash) {
      trashes.push_back(std::move(standard));
    }
    for (const std::string& trash : trashes) {
      input.trashFolders.push_back(trash);
      // A Trash reached through a link is met by the walk where the link leads.
      if (auto resolved = platform::resolveLinks(trash); resolved && *resolved != trash) {
        input.trashFolders.push_back(std::move(*resolved));
      }
    }
  }
  std::unordered_map<std::string, Candidate>& known = input.known;

  // Every rule path becomes at most one known location, owned by the first
  // rule that names it. Each is checked below the scan folder's status as
  // scanRoot read it, not read again per path.
  const std::string rootKey = pathKey(root);
  const std::vector<CatalogRule> rules = catalog.current.rulesFor(catalog.platform);
  std::vector<std::vector<std::string>> ruleKeys(rules.size());
  for (size_t r = 0; r < rules.size(); ++r) {
    const auto platformRules = rules[r].desktop.find(catalog.platform);
    for (const RulePath& path : platformRules->second) {
      std::vector<std::string> targets;
      if (path.path.find('*') != std::string::npos) {
        targets = patternTargets(*filesystem, root, folders, path);
      } else if (auto target = folders.ruleTarget(path)) {
        targets.push_back(std::move(*target));
      }
      for (std::string& target : targets) {
        const std::string key = pathKey(target);
        if (key == rootKey || !containsPath(root, target)) continue;
        if (!physicalPath(root, checked.info, target)) continue;
        if (auto named = known.find(key); named != known.end()) {
          named->second.detectOnly = named->second.detectOnly || path.detectOnly;
          continue;
        }
        known[key] = Candidate{std::move(target), rules[r].category, path.detectOnly, r};
        ruleKeys[r].push_back(key);
      }
    }
  }
  // A location that holds another is shown but never cleaned as a whole. The
  // one it names is the first held, in byte order, whatever the map's order.
  std::vector<std::pair<std::string, std::string>> holders;
  for (const auto& [key, outer] : known) {
    const std::string* held = nullptr;
    for (const auto& [otherKey, inner] : known) {
      if (otherKey != key && containsPath(outer.path, inner.path) &&
          (held == nullptr || inner.path < *held)) {
        held = &inner.path;
      }
    }
    if (held != nullptr) holders.emplace_back(key, *held);
  }
  for (auto& [key, held] : holders) {
    known[key].detectOnly = true;
    known[key].holds = std::move(held);
  }

  WalkOptions options;
  options.counters = counters;
  // The volume's file table lists the folders where it serves (Windows,
  // elevated, NTFS, enough of the volume); the file system everywhere else.
  // A read cut short by a cancel gives nothing, and the walk then stops at
  // once with the cancel's error.
  const std::unique_ptr<IndexedVolume> indexed = indexedScanFolder(ctx, root, *filesystem);
  WalkResult walked = indexed ? walkFolder(ctx, input, indexed->source(), options)
                              : walkFolder(ctx, input, options);
  if (ctx.done()) return fail(ctx.err());
  if (walked.rootError) return failWrapped("read scan folder", *walked.rootError);
  Node rootNode = walked.node ? std::move(*walked.node) : Node{};
  if (rootKey == pathKey(folders.home)) rootNode.name = "Home";

  const platform::VolumeSpace volume = platform::volumeSpace(root);
  FinishedScan finished;
  ScanResult& result = finished.result;
  result.root = std::move(rootNode);
  result.totalBytes = volume.total;
  result.freeBytes = volume.available;
  result.scannedBytes = result.root.bytes;
  result.scannedDiskBytes = result.root.diskBytes;
  result.skipped = walked.skipped;
  result.links = walked.links;
  result.excluded = walked.excluded;
  result.rulesVersion = catalog.current.version;
  CleanPlan& plan = finished.plan;
  // Items the keep list holds back are measured like the rest, then counted
  // instead of offered.
  std::vector<Entry> keptOut;
  const auto offer = [&](Item item, std::vector<MeasuredTarget> targets) {
    if (kept != nullptr && !targets.empty() && keptBack(*kept, targets)) {
      for (const MeasuredTarget& target : targets) keptOut.push_back(target.entry);
      ++result.keptItems;
      return;
    }
    addItem(result, plan.targets, std::move(item), std::move(targets));
  };

  for (size_t r = 0; r < rules.size(); ++r) {
    Item item = ruleItem(rules[r]);
    if (catalog.isBundledSafe(rules[r])) item.safety = Safety::safe;
    std::vector<MeasuredTarget> targets;
    for (const std::string& key : ruleKeys[r]) {
      auto measured = walked.measurements.find(key);
      if (measured != walked.measurements.end() && measured->second.entry.bytes > 0) {
        targets.push_back(std::move(measured->second));
      }
    }
    offer(std::move(item), std::move(targets));
  }
  for (auto& [key, found] : walked.projects) {
    offer(projectItem(found), std::move(found.entries));
  }
  for (auto& [key, tagged] : walked.taggedCaches) {
    Item item = taggedItem(tagged.target.entry.path, tagged.category);
    std::vector<MeasuredTarget> targets;
    targets.push_back(std::move(tagged.target));
    offer(std::move(item), std::move(targets));
  }
  std::tie(result.keptBytes, result.keptDiskBytes) = bytesOnce(std::move(keptOut));
  std::sort(result.items.begin(), result.items.end(), [](const Item& a, const Item& b) {
    if (a.bytes != b.bytes) return a.bytes > b.bytes;
    return a.id < b.id;
  });
  recordSharedBetween(result, plan.targets);
  if (counters != nullptr) {
    int64_t itemBytes = 0;
    for (const Item& item : result.items) itemBytes = addBytes(itemBytes, item.bytes);
    counters->setItems(static_cast<int64_t>(result.items.size()), itemBytes);
  }

  plan.folder = root;
  plan.folderInfo = std::move(rootInfo);
  return finished;
}

}  // namespace dravik
