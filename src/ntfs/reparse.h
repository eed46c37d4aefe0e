#pragma once

// Reparse tags: which reparse points make a name a link, and which leave a
// file or folder to be sized like any other.

#include <cstdint>

#include "ntfs/volume_index.h"

namespace dravik::ntfs {

inline constexpr uint32_t tagMountPoint = 0xA0000003;  // a junction or a mounted volume
inline constexpr uint32_t tagSymlink = 0xA000000C;
inline constexpr uint32_t tagDedup = 0x80000013;
inline constexpr uint32_t tagWof = 0x80000017;    // a WOF-compressed file (CompactOS)
inline constexpr uint32_t tagCloud = 0x9000001A;  // a cloud placeholder; 0x9000?01A are its kin
inline constexpr uint32_t tagAppExecLink = 0x8000001B;

// A name surrogate stands for another name (links, junctions): a walk never
// follows it, and nothing behind it is sized.
constexpr bool isNameSurrogate(uint32_t tag) {
  return (tag & 0x20000000) != 0;
}
constexpr bool isCloudTag(uint32_t tag) {
  return (tag & 0xFFFF0FFF) == tagCloud;
}

// What a record in use is: a folder, a file, or a link when its reparse
// point is a name surrogate. Cloud placeholders, WOF, dedup and the rest are
// files and folders whose local allocation is what they hold.
constexpr Kind kindOf(bool folder, bool reparsePoint, uint32_t tag) {
  if (reparsePoint && isNameSurrogate(tag)) return folder ? Kind::folderLink : Kind::link;
  return folder ? Kind::folder : Kind::file;
}

}  // namespace dravik::ntfs
