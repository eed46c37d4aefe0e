#pragma once

// Reading a scan answer of the engine as the front end reads it.

#include <map>
#include <string>
#include <vector>

namespace dravik::test {

struct ScannedItem {
  std::string title;
  bool cleanable = false;
  std::vector<std::string> paths;
  std::string lockedReason;  // "lockedBy"'s members; empty without one
  std::string lockedPath;
};

struct ScanReply {
  std::string id;
  std::map<std::string, ScannedItem> items;
};

// The scan identifier and items of a scan answer line; a line that is not one
// fails the running test.
ScanReply parseScanReply(const std::string& line);

// The id of the item whose only entry is `path`, or "".
std::string itemWithPath(const ScanReply& scan, const std::string& path);

}  // namespace dravik::test
