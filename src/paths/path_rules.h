#pragma once

// The path predicates on which every safety decision rests, and the tables of
// sensitive names. Everything here except physicalPath is pure.

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "base/error.h"
#include "base/lexical_path.h"
#include "domain/records.h"
#include "platform/file_info.h"

namespace dravik {

using paths::PathStyle;
// One of the predicates below, kept with the lexical operations, where the
// client, which knows no rules, uses it too.
using paths::containsPath;

// Lower-case names of files and folders that hold keys, credentials or
// version-control data.
const std::unordered_set<std::string_view>& privateComponents();

// Paths relative to the home folder, lower case with "/", of the standard
// folders at the top of a profile; a rule target equal to one is refused.
const std::unordered_set<std::string_view>& protectedRoots();

// The status of a scan folder, taken without following links. The scan folder
// itself may be a folder on which a file system is mounted (a separate volume,
// a home of its own): it then reads as the plain folder it is. Below it, mount
// points keep counting as links.
Result<FileInfo> scanFolderStatus(const std::string& path);

// The status of `path`, taken without following links, provided that neither
// `base`, nor a folder between them, nor `path` itself is a link. `base` is a
// scan folder (or lies in one), read by scanFolderStatus.
Result<FileInfo> physicalPath(const std::string& base, const std::string& path);
// The same for a `base` whose status `baseInfo` scanFolderStatus read before:
// a scan checks every rule path below one folder, whose status it takes once.
Result<FileInfo> physicalPath(const std::string& base, const FileInfo& baseInfo,
                              const std::string& path);

// The record describes a link of any kind: a symbolic link, a junction, a
// mounted volume or another reparse point.
bool isLink(const FileInfo& info);

// Some element of `path` (either separator) is a private name.
bool isPrivate(std::string_view path);

// Some element of `path` (either separator, any letter case) names the Trash
// of a volume (".Trash", ".Trash-1000") or a Recycle Bin.
bool namesTrash(std::string_view path);

// Acceptable as a portable relative path: names joined by single "/", none of
// them empty, ".", "..", a device name or something Windows would trim.
bool portableRelative(std::string_view path);

// Why the Windows shell, handed `path`, would move another file or none: it
// parses a path as Win32 does, which drops a dot or space at the end of a
// name, reads a name such as "con" or "aux.js" as a device, cannot take the
// characters no Windows name holds, and refuses a path of MAX_PATH (260)
// UTF-16 units or more. Nothing when it can take it, and always in POSIX
// style, where names are taken as they are.
std::optional<LockReason> shellCannotAddress(std::string_view path,
                                             PathStyle style = paths::nativeStyle);

// Acceptable as a rule path with a wildcard: exactly one "*", standing within
// one name for any run of characters, and portableRelative once it stands for
// a letter. portableRelative itself keeps refusing every "*".
bool portablePattern(std::string_view path);

// The listed name `name` matches `pattern`, one name holding one "*" that
// stands for any run of characters, none included; letter case is ignored in
// Windows style. "." and ".." never match, nor does anything with a separator.
bool matchesPattern(std::string_view pattern, std::string_view name,
                    PathStyle style = paths::nativeStyle);

// The key under which paths are compared and filed: the whole path lower-cased
// where letter case is ignored (Windows), the path unchanged otherwise.
std::string pathKey(std::string_view path, PathStyle style = paths::nativeStyle);

}  // namespace dravik
