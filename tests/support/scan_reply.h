#pragma once

// Reading a scan answer of the engine as the front end reads it.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace dravik::test {

struct ScannedItem {
  std::string title;
  bool cleanable = false;
  std::vector<std::string> paths;
  int64_t bytes = 0;
  int64_t diskBytes = 0;
  std::string lockedReason;  // "lockedBy"'s members; empty without one
  std::string lockedPath;
};

struct ScanReply {
  std::string id;
  std::map<std::string, ScannedItem> items;
  // What the keep list held back; 0 when the answer leaves them out.
  int64_t keptBytes = 0;
  int64_t keptDiskBytes = 0;
  int64_t keptItems = 0;
  int64_t freeBytes = 0;
  std::optional<int64_t> trashBytes;  // absent when the answer leaves it out
};

// The scan identifier and items of a scan answer line; a line that is not one
// fails the running test.
ScanReply parseScanReply(const std::string& line);

// A clean's answer line without its "freeBytes", which depends on whatever
// else writes to the volume, for tests that compare the rest exactly.
std::string withoutFreeBytes(const std::string& line);

// The id of the item whose only entry is `path`, or "".
std::string itemWithPath(const ScanReply& scan, const std::string& path);

}  // namespace dravik::test
