#pragma once

// The records of the exchange between a front end and the engine, one type a
// request and a result. Their members on the wire are in
// protocol/records_json.h.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "domain/category.h"
#include "domain/safety.h"

namespace dravik {

// The requests of the desktop front end, one type per action. Missing members
// keep their zero values.
struct ScanRequest {
  std::string root;       // empty: the home folder
  bool progress = false;  // progress lines before the response
  // Folders the walk never enters: absolute, or relative to the scan folder.
  std::vector<std::string> exclude = {};

  bool operator==(const ScanRequest&) const = default;
};

struct CleanRequest {
  std::string scanId;
  std::optional<std::vector<std::string>> ids;
  bool progress = false;  // a progress line per target before the response
  // Item id -> the paths of the entries to move, as the scan wrote them; an
  // item it does not name moves whole.
  std::map<std::string, std::vector<std::string>> entries = {};

  bool operator==(const CleanRequest&) const = default;
};

struct RulesRequest {
  bool force = false;  // check the server even when the last check is recent

  bool operator==(const RulesRequest&) const = default;
};

struct SuggestRequest {
  std::string id;
  std::string app;
  std::string osVersion;
  std::string folder;
  std::optional<int64_t> bytes;

  bool operator==(const SuggestRequest&) const = default;
};

// Adds a path to the keep list or removes it; with neither a path nor a
// choice, only asks for the list.
struct KeepRequest {
  std::string path;
  std::optional<bool> keep;  // true: keep it; false: no longer

  bool operator==(const KeepRequest&) const = default;
};

// A request line whose action names no operation.
struct UnknownRequest {
  bool operator==(const UnknownRequest&) const = default;
};

using DesktopRequest = std::variant<ScanRequest, CleanRequest, RulesRequest, SuggestRequest,
                                    KeepRequest, UnknownRequest>;

struct Node {
  std::string name;
  std::string path;
  Category category = Category::other;
  int64_t bytes = 0;
  bool known = false;
  std::vector<Node> children;
  // The space its files and folders take on the disk, each file once.
  int64_t diskBytes = 0;

  bool operator==(const Node&) const = default;
};

struct Entry {
  std::string name;
  std::string path;
  int64_t bytes = 0;
  // The bytes of its files that keep a name outside this location: moving it
  // frees at most `bytes` less these. Not written when 0.
  int64_t sharedBytes = 0;
  // The same two in the space the files take on the disk.
  int64_t diskBytes = 0;
  int64_t sharedDiskBytes = 0;

  bool operator==(const Entry&) const = default;
};

// A catalogue location or a development project's artefacts.
enum class ItemKind : uint8_t { cache, project };

// Why the scan found an item not movable, where one reason says it.
enum class LockReason : uint8_t {
  windowsName,  // Windows reads a name on its path as another file's or a device's
  pathTooLong,  // its path is too long for the Windows shell
  // Something inside it was not read, so a move would take what nobody saw:
  unreadable,     // a folder that could not be opened or listed, or an entry without status
  privateFolder,  // a private folder (version control, keys), never read
  linkOutside,    // a link whose target lies outside it, or cannot be read
  mountPoint,     // a folder on which another volume is mounted
  cloudFile,      // a cloud placeholder, whose data may not be on this disk
  excluded,       // a folder the scan was asked to leave out
  holdsItems,     // it holds another recommendation's location
};

struct LockedBy {
  LockReason reason = LockReason::windowsName;
  std::string path;  // the target concerned

  bool operator==(const LockedBy&) const = default;
};

struct Item {
  std::string id;
  std::string title;
  std::string note;
  Category category = Category::other;
  Safety safety = Safety::review;
  ItemKind kind = ItemKind::cache;
  int64_t bytes = 0;
  std::vector<Entry> entries;
  bool cleanable = false;
  // A project's newest file time outside its artefacts; absent for rule items.
  std::optional<std::chrono::system_clock::time_point> modified;
  // The bytes of its files that keep a name outside it: a clean frees at most
  // `bytes` less these. Not written when 0.
  int64_t sharedBytes = 0;
  // Set on an item that is not cleanable for a reason the scan can name.
  std::optional<LockedBy> lockedBy = std::nullopt;
  // `bytes` and `sharedBytes` in the space the files take on the disk.
  int64_t diskBytes = 0;
  int64_t sharedDiskBytes = 0;

  bool operator==(const Item&) const = default;
};

// Files whose names all lie in several locations of movable items, and
// nowhere else: counted in each location's sharedBytes, they are freed only
// when every one of these locations moves.
struct SharedBetween {
  std::vector<std::string> paths;  // the locations, as their entries name them
  int64_t bytes = 0;               // each file once
  int64_t diskBytes = 0;           // the space they take on the disk

  bool operator==(const SharedBetween&) const = default;
};

struct ScanResult {
  std::string scanId;
  Node root;
  std::vector<Item> items;
  int64_t totalBytes = 0;
  int64_t freeBytes = 0;
  int64_t scannedBytes = 0;
  int64_t skipped = 0;
  int64_t rulesVersion = 0;
  // What the keep list left out: the bytes of the locations of the items not
  // offered, each once, one inside another counting in it, and how many items
  // those were. Not written when 0.
  int64_t keptBytes = 0;
  int64_t keptItems = 0;
  int64_t keptDiskBytes = 0;  // the same locations' disk bytes
  // The disk bytes that the Trash (the Recycle Bin) where this scan's items
  // would go holds already: what emptying it gives back. Absent when it
  // cannot be told.
  std::optional<int64_t> trashBytes = std::nullopt;
  // Largest first; not written when empty.
  std::vector<SharedBetween> sharedBetween;
  // What the scan counted on the disk (the root node's diskBytes).
  int64_t scannedDiskBytes = 0;
  // Links and mount points met and never followed, and folders the request
  // excluded: apart from `skipped`, which counts what could not be read.
  int64_t links = 0;
  int64_t excluded = 0;

  bool operator==(const ScanResult&) const = default;
};

struct CleanupFailure {
  std::string path;
  std::string error;

  bool operator==(const CleanupFailure&) const = default;
};

struct CleanupResult {
  int64_t moved = 0;
  std::vector<CleanupFailure> failed;
  // What the scan folder's volume has free for the user once the last move is
  // done; absent when it cannot be told.
  std::optional<int64_t> freeBytes = std::nullopt;

  bool operator==(const CleanupResult&) const = default;
};

// What a catalogue check did: not due yet, nothing newer found, or a newer
// catalogue now in force.
enum class RulesState : uint8_t { skipped, current, updated };

struct RulesStatus {
  int64_t version = 0;
  RulesState state = RulesState::skipped;

  bool operator==(const RulesStatus&) const = default;
};

struct SuggestionReceipt {
  std::string id;

  bool operator==(const SuggestionReceipt&) const = default;
};

// The keep list after a keep request, sorted.
struct KeepResult {
  std::vector<std::string> kept;

  bool operator==(const KeepResult&) const = default;
};

// What a running scan has counted so far, and a folder it is reading (empty
// before the walk starts). Every count only grows.
struct ScanProgress {
  int64_t folders = 0;
  int64_t files = 0;
  int64_t bytes = 0;
  std::string path;
  // The recommendations found so far and their bytes; until the walk ends,
  // only the files of each that keep no name elsewhere count.
  int64_t items = 0;
  int64_t itemBytes = 0;

  bool operator==(const ScanProgress&) const = default;
};

// The target a clean is about to try: `done` targets were tried before it, of
// `of` in all.
struct CleanProgress {
  int64_t done = 0;
  int64_t of = 0;
  std::string path;

  bool operator==(const CleanProgress&) const = default;
};

// What an action hands back to the loop; monostate when it has no record.
using ActionResult = std::variant<std::monostate, ScanResult, CleanupResult, RulesStatus,
                                  SuggestionReceipt, KeepResult>;

}  // namespace dravik
