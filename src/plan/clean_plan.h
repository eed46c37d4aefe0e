#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "domain/records.h"
#include "platform/file_info.h"
#include "platform/held_path.h"

// What a scan hands to a clean, and what a clean hands to the Trash: the scan
// records each location it measured, the clean re-checks one and passes it on.
namespace dravik {

// A file of a measured location that keeps a name outside it. Every file a
// scan measures lies on the scan folder's volume, so its id alone tells it
// from the others.
struct SharedFile {
  uint64_t index = 0;      // its file id's low 64 bits
  uint64_t indexHigh = 0;  // and its high ones, where the volume has 128-bit ids
  int64_t size = 0;
  uint32_t names = 0;  // its names inside the location
  uint32_t links = 0;  // its names in all
  int64_t diskSize = 0;
};

// One measured location: what a later clean may move, with what the scan saw
// of it so the clean can tell whether it changed since.
struct MeasuredTarget {
  Entry entry;
  std::optional<FileInfo> info;  // with identity; absent when it could not be captured
  bool safe = false;
  // What a clean cannot free: the bytes of its files with names outside it,
  // and those files, kept until the item is made.
  int64_t sharedBytes = 0;
  std::vector<SharedFile> shared = {};
  // Why it is not safe, where the scan can name it.
  std::optional<LockReason> locked = std::nullopt;
  // `sharedBytes` in the space those files take on the disk.
  int64_t sharedDiskBytes = 0;
  // The path `locked` concerns, where it is not the target's own.
  std::string lockedPath = {};
};

// Item id -> the measured targets of that cleanable item, sorted by path.
using TargetsById = std::map<std::string, std::vector<MeasuredTarget>>;

// What a clean may move after one scan: the scan folder as the scan saw it and
// the targets of every cleanable item. Nothing else is ever moved.
struct CleanPlan {
  std::string scanId;
  std::string folder;   // links resolved, canonical form
  FileInfo folderInfo;  // with identity
  TargetsById targets;
};

// A target that the clean re-checked through the open folders that lead to it.
// The mover works on that very item: on Linux it renames it from its held
// parent folder; on Windows the folders stay held while the shell moves it.
struct ReviewedTarget {
  const platform::HeldPath& folder;  // holds the target's parent, reached from the scan folder
  std::string name;                  // the target's name in that folder
  std::string path;                  // its full path, as the scan recorded it
  FileInfo checked;                  // what the re-check found, with identity
};

// Takes one re-checked target out of its place (to the Trash, in the engine).
// No error means it was moved.
using Mover = std::function<Status(const ReviewedTarget& target)>;

}  // namespace dravik
