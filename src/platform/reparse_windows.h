#pragma once

// Reading the target of a symbolic link or junction from its reparse data.
// Included only by *_windows.cpp files, after <windows.h>, so that no header
// brings in windows.h.

#include <span>
#include <string>

#include "base/error.h"

namespace dravik::platform::detail {

inline constexpr DWORD tagSymlink = 0xA000000C;     // IO_REPARSE_TAG_SYMLINK
inline constexpr DWORD tagMountPoint = 0xA0000003;  // IO_REPARSE_TAG_MOUNT_POINT (a junction)

struct LinkReparse {
  DWORD tag = 0;
  std::string target;     // the substitute name: NT form ("\??\C:\x") unless relative
  bool relative = false;  // a symbolic link relative to its own folder
};

// The link that the reparse data `data` describes: a symbolic link or a
// junction; anything else, or data cut short, fails.
Result<LinkReparse> parseLinkReparse(std::span<const unsigned char> data);

// The link that `handle` (opened with FILE_OPEN_REPARSE_POINT) is: a symbolic
// link or a junction; anything else fails with ERROR_INVALID_REPARSE_DATA.
// A failure leaves its code as the thread's last error.
Result<LinkReparse> readLinkReparse(HANDLE handle);

// An absolute target in NT form as a path: "\??\C:\x" as "C:\x", "\??\UNC\h\s"
// as "\\h\s"; empty for a target that names a volume by its GUID.
std::string dosTarget(const std::string& target);

}  // namespace dravik::platform::detail
