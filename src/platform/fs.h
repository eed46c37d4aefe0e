#pragma once

// File status, identity, link resolution and volume size.

#include <cstdint>
#include <string>

#include "base/error.h"
#include "platform/file_info.h"

namespace dravik::platform {

// Bits of the Windows file-attributes word (FileInfo::attributes).
inline constexpr uint32_t fileAttributeDirectory = 0x10;
inline constexpr uint32_t fileAttributeReparsePoint = 0x400;

// The status of `path` without following a final link; the record carries no
// identity. On Windows `attributes` holds the file-attributes word. On Linux
// `attributes` is empty except for a folder on which a file system is mounted:
// it reads as Windows reports a folder with a mounted volume (directory and
// reparse point), so that it counts as a link everywhere.
// Errors read "<path>: <system message>", kind notFound when the path or a
// folder on the way does not exist.
Result<FileInfo> statNoFollow(const std::string& path);

// The record (from statNoFollow) is that of a folder on which a file system is
// mounted. Linux only: on Windows a volume mounted in a folder is a junction,
// and a drive root is a plain folder.
bool isMountPoint(const FileInfo& info);

// Opens `path` (a final link is followed, folders allowed) and returns the
// open handle's status with its identity.
Result<FileInfo> statOpened(const std::string& path);

// The identity of `path`, opened without following a final link.
Result<FileIdentity> fileIdentity(const std::string& path);

// Both records denote the same file: a record without identity has it read
// now from its `path`; when either cannot be had, the answer is false.
bool sameFile(const FileInfo& a, const FileInfo& b);

// `path` with every symbolic link replaced by its target, element by element,
// cleaned and in canonical form (Windows: upper-case drive letter, each element
// as stored on disk, long names). A link that is not a symbolic link (a
// junction) stays in place as the last element and fails with errLink() when
// the path goes through it. A missing element fails with kind notFound.
Result<std::string> resolveLinks(const std::string& path);

// Where the link whose text is `text` (a symbolic link's text or a junction's
// target, Directory::linkTarget) in the folder `folder` leads, as the system
// resolves it: element by element from `folder`, each symbolic link met on the
// way replaced by its target, a junction or mounted volume on the way refused
// with errLink(). `folder` must be a path free of links. A final symbolic link
// is followed too; a final junction is kept.
Result<std::string> resolveLinkText(const std::string& folder, const std::string& text);

struct VolumeSpace {
  int64_t total = 0;      // size of the volume
  int64_t available = 0;  // bytes the calling user may still write
};
// The volume that holds `path`; zeros when it cannot be queried.
VolumeSpace volumeSpace(const std::string& path);

#ifdef _WIN32
// `path` as UTF-16 for the system, with the "\\?\" prefix where a long
// absolute path needs it.
std::wstring systemPath(std::string_view path);
#endif

}  // namespace dravik::platform
