#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace dravik {

// Volume serial number and 64-bit file index (Linux: device and inode).
struct FileIdentity {
  uint64_t volume = 0;
  uint64_t index = 0;
  bool operator==(const FileIdentity&) const = default;
};

// What a status query returns without following a final link.
struct FileInfo {
  std::string name;
  int64_t size = 0;
  int64_t modifiedNs = 0;  // modification instant, nanoseconds since the Unix epoch
  bool isDir = false;
  bool isSymlink = false;
  bool isRegular = false;
  std::optional<uint32_t> attributes;    // Windows file-attributes word
  std::optional<FileIdentity> identity;  // present when read from an open handle
  std::string path;  // what was queried; a record without identity reads it from here lazily
};

}  // namespace dravik
