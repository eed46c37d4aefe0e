#pragma once

// What the platform tells of a file or folder: its status and the identity
// that says two names stand for the same file.

#include <cstdint>
#include <optional>
#include <string>

namespace dravik {

// Volume serial number and file id (Linux: device and inode). Windows gives a
// 128-bit id where the volume has one (FILE_ID_INFO): on ReFS, and so on Dev
// Drives, only all 128 bits tell files apart. NTFS ids fit in 64 bits, so the
// index of a listing and the id of an open handle name a file the same way.
struct FileIdentity {
  uint64_t volume = 0;
  uint64_t index = 0;      // the id's low 64 bits
  uint64_t indexHigh = 0;  // its high 64 bits; 0 for ids of 64 bits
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
