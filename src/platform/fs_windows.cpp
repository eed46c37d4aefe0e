#include <windows.h>
#include <winioctl.h>
#include <winternl.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "base/ascii.h"
#include "base/lexical_path.h"
#include "platform/fs.h"
#include "platform/handle.h"
#include "platform/link_walk.h"
#include "platform/native_api_windows.h"
#include "platform/reparse_windows.h"
#include "platform/system_error.h"
#include "platform/utf16.h"

namespace dravik::platform {
namespace {

using detail::unixNanoseconds;

constexpr paths::PathStyle windowsStyle = paths::PathStyle::windows;

// The limit the system itself puts on reparse points met in one path.
constexpr int maxLinks = 63;

constexpr DWORD tagDedup = 0x80000013;          // IO_REPARSE_TAG_DEDUP
constexpr DWORD nameSurrogateBit = 0x20000000;  // the tag names another file or folder
constexpr DWORD shareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool hasNul(std::string_view path) {
  return path.find('\0') != std::string_view::npos;
}

OwnedHandle openPath(const std::wstring& path, DWORD access, DWORD flags) {
  return OwnedHandle(CreateFileW(path.c_str(), access, shareAll, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr));
}

std::optional<DWORD> reparseTagOf(HANDLE handle) {
  FILE_ATTRIBUTE_TAG_INFO tag{};
  // No reparse point has the tag 0; Wine reports it for links it cannot open.
  if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag) ||
      tag.ReparseTag == 0) {
    return std::nullopt;
  }
  return tag.ReparseTag;
}

std::optional<DWORD> reparseTagOf(const std::wstring& path) {
  const OwnedHandle handle(openPath(path, FILE_READ_ATTRIBUTES, FILE_FLAG_OPEN_REPARSE_POINT));
  if (!handle.valid()) return std::nullopt;
  return reparseTagOf(handle.get());
}

// A reparse point whose tag could not be read is taken to name another file,
// the cautious reading.
bool nameSurrogate(DWORD attributes, std::optional<DWORD> tag) {
  return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
         (!tag || (*tag & nameSurrogateBit) != 0);
}

struct RawStatus {
  DWORD attributes = 0;
  uint64_t size = 0;
  FILETIME modified{};
  std::optional<DWORD> tag;
};

FileInfo toFileInfo(const std::string& path, const RawStatus& raw) {
  const DWORD attributes = raw.attributes;
  const bool reparse = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  const bool directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  FileInfo info;
  info.name = paths::baseName(path, windowsStyle);
  info.path = path;
  info.size = directory ? 0 : static_cast<int64_t>(raw.size);
  info.modifiedNs = unixNanoseconds(raw.modified);
  info.attributes = attributes;
  info.isSymlink = reparse && raw.tag == detail::tagSymlink;
  // Like a symbolic link, a junction or mounted volume is not a folder of its own.
  info.isDir = directory && !nameSurrogate(attributes, raw.tag);
  info.isRegular = !directory && (!reparse || raw.tag == tagDedup);
  return info;
}

Result<RawStatus> statusByName(const std::string& path, const std::wstring& wide) {
  RawStatus raw;
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data)) {
    raw.attributes = data.dwFileAttributes;
    raw.size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    raw.modified = data.ftLastWriteTime;
  } else {
    const DWORD code = GetLastError();
    if (code != ERROR_SHARING_VIOLATION) return fail(pathError(path, code));
    // A file in use by the system (a page file) still shows in its folder.
    WIN32_FIND_DATAW found{};
    const OwnedFindHandle find(FindFirstFileW(wide.c_str(), &found));
    if (!find.valid()) return fail(pathError(path, GetLastError()));
    raw.attributes = found.dwFileAttributes;
    raw.size = (static_cast<uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
    raw.modified = found.ftLastWriteTime;
    if (raw.attributes & FILE_ATTRIBUTE_REPARSE_POINT) raw.tag = found.dwReserved0;
  }
  if ((raw.attributes & FILE_ATTRIBUTE_REPARSE_POINT) && !raw.tag) raw.tag = reparseTagOf(wide);
  return raw;
}

struct HandleStatus {
  RawStatus raw;
  FileIdentity identity;
};

Result<HandleStatus> statusByHandle(const std::string& path, DWORD flags) {
  if (hasNul(path)) return fail(pathError(path, ERROR_INVALID_NAME));
  const OwnedHandle handle(openPath(systemPath(path), FILE_READ_ATTRIBUTES, flags));
  if (!handle.valid()) return fail(pathError(path, GetLastError()));
  BY_HANDLE_FILE_INFORMATION data{};
  if (!GetFileInformationByHandle(handle.get(), &data)) {
    return fail(pathError(path, GetLastError()));
  }
  HandleStatus status;
  status.raw.attributes = data.dwFileAttributes;
  status.raw.size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  status.raw.modified = data.ftLastWriteTime;
  if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    status.raw.tag = reparseTagOf(handle.get());
  }
  status.identity = detail::handleIdentity(handle.get(), data);
  return status;
}

// The on-disk form of the last element of `path`: its letter case and its
// long name.
Result<std::string> storedName(const std::string& path, const std::wstring& wide) {
  WIN32_FIND_DATAW found{};
  const OwnedFindHandle find(FindFirstFileW(wide.c_str(), &found));
  if (!find.valid()) return fail(pathError(path, GetLastError()));
  return fromWide(found.cFileName);
}

Result<detail::Entry> inspect(const std::string& path) {
  const std::wstring wide = systemPath(path);
  TRY_ASSIGN(const RawStatus raw, statusByName(path, wide));
  const bool directory = (raw.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  detail::Entry entry;
  if (raw.attributes & FILE_ATTRIBUTE_REPARSE_POINT && raw.tag == detail::tagSymlink) {
    entry.kind = detail::EntryKind::symlink;
    return entry;
  }
  if (nameSurrogate(raw.attributes, raw.tag)) {
    entry.kind = detail::EntryKind::otherLink;
  } else {
    entry.kind = directory ? detail::EntryKind::directory : detail::EntryKind::other;
  }
  TRY_ASSIGN(entry.name, storedName(path, wide));
  return entry;
}

// The target of a link given as "\??\Volume{...}\x": where it ends up, in DOS form.
Result<std::string> finalPath(const std::string& path) {
  const OwnedHandle handle(openPath(systemPath(path), 0, 0));
  if (!handle.valid()) return fail(pathError(path, GetLastError()));
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetFinalPathNameByHandleW(handle.get(), buffer.data(),
                                              static_cast<DWORD>(buffer.size()), VOLUME_NAME_DOS);
    if (n == 0) return fail(pathError(path, GetLastError()));
    if (n < buffer.size()) {
      buffer.resize(n);
      break;
    }
    buffer.resize(n);
  }
  std::string text = fromWide(buffer);
  if (text.starts_with(R"(\\?\UNC\)")) return R"(\\)" + text.substr(8);
  if (text.starts_with(R"(\\?\)")) return text.substr(4);
  return text;
}

Result<std::string> readLink(const std::string& path) {
  const OwnedHandle handle(openPath(systemPath(path), 0, FILE_FLAG_OPEN_REPARSE_POINT));
  if (!handle.valid()) return fail(pathError(path, GetLastError()));
  Result<detail::LinkReparse> link = detail::readLinkReparse(handle.get());
  if (!link) return fail(pathError(path, GetLastError()));
  if (link->tag != detail::tagSymlink) return fail(pathError(path, ERROR_INVALID_REPARSE_DATA));
  if (link->relative) return link->target;
  // An absolute target is stored in NT form.
  if (!link->target.starts_with(R"(\??\)")) return link->target;
  const std::string target = detail::dosTarget(link->target);
  if (!target.empty()) return target;
  return finalPath(path);
}

// "c:" as "C:": the canonical form writes drive letters in upper case.
void upperDrive(std::string& path) {
  if (path.size() >= 2 && path[1] == ':') path[0] = ascii::toUpper(path[0]);
}

}  // namespace

std::wstring systemPath(std::string_view path) {
  // Paths shorter than this work everywhere without the prefix.
  constexpr size_t shortEnough = 248;
  if (path.size() < shortEnough || !paths::isAbsolute(path, windowsStyle)) return toWide(path);
  const std::string_view volume = paths::volumeName(path, windowsStyle);
  const auto sep = [](char c) { return paths::isSeparator(c, windowsStyle); };
  const bool network =
      volume.size() > 2 && sep(volume[0]) && sep(volume[1]) &&
      !((volume[2] == '.' || volume[2] == '?') && (volume.size() == 3 || sep(volume[3])));
  std::string prefixed;
  if (volume.size() == 2) {
    prefixed = R"(\\?\)" + std::string(volume);
  } else if (network) {
    prefixed = R"(\\?\UNC\)" + std::string(volume.substr(2));
  } else {
    return toWide(path);  // a device path already
  }
  std::replace(prefixed.begin(), prefixed.end(), '/', '\\');
  for (const std::string_view element : paths::split(path.substr(volume.size()), windowsStyle)) {
    // The prefix turns off the system's own handling of "." and "..".
    if (element == "." || element == "..") return toWide(path);
    prefixed += '\\';
    prefixed += element;
  }
  return toWide(prefixed);
}

Result<FileInfo> statNoFollow(const std::string& path) {
  if (hasNul(path)) return fail(pathError(path, ERROR_INVALID_NAME));
  TRY_ASSIGN(const RawStatus raw, statusByName(path, systemPath(path)));
  return toFileInfo(path, raw);
}

Result<FileInfo> statOpened(const std::string& path) {
  TRY_ASSIGN(const HandleStatus status, statusByHandle(path, 0));
  FileInfo info = toFileInfo(path, status.raw);
  info.identity = status.identity;
  return info;
}

Result<FileIdentity> fileIdentity(const std::string& path) {
  TRY_ASSIGN(const HandleStatus status, statusByHandle(path, FILE_FLAG_OPEN_REPARSE_POINT));
  return status.identity;
}

bool isMountPoint(const FileInfo&) {
  return false;
}

namespace {

detail::LinkWalkOps linkWalkOps() {
  detail::LinkWalkOps ops;
  ops.inspect = inspect;
  ops.readLink = readLink;
  ops.tooManyLinks = [](const std::string& at) {
    return pathError(at, ERROR_CANT_RESOLVE_FILENAME);
  };
  ops.notDirectory = [](const std::string& at) { return pathError(at, ERROR_DIRECTORY); };
  ops.maxLinks = maxLinks;
  return ops;
}

}  // namespace

Result<std::string> resolveLinks(const std::string& path) {
  if (hasNul(path)) return fail(pathError(path, ERROR_INVALID_NAME));
  // Changed in place: GCC 12 at -O3 reads a moved-from string's buffer as
  // "maybe uninitialized".
  Result<std::string> resolved = detail::walkLinks(path, linkWalkOps());
  if (resolved) upperDrive(*resolved);
  return resolved;
}

Result<std::string> resolveLinkText(const std::string& folder, const std::string& text) {
  if (hasNul(folder) || hasNul(text)) return fail(pathError(folder, ERROR_INVALID_NAME));
  Result<std::string> resolved = detail::walkLinkText(folder, text, linkWalkOps());
  if (resolved) upperDrive(*resolved);
  return resolved;
}

VolumeSpace volumeSpace(const std::string& path) {
  using GetDiskFreeSpaceExFn =
      BOOL(WINAPI*)(LPCWSTR, PULARGE_INTEGER, PULARGE_INTEGER, PULARGE_INTEGER);
  // Resolved by name once, at the first query.
  static const GetDiskFreeSpaceExFn getDiskFreeSpaceEx = [] {
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    if (kernel == nullptr) return GetDiskFreeSpaceExFn{};
    return reinterpret_cast<GetDiskFreeSpaceExFn>(
        reinterpret_cast<void (*)()>(GetProcAddress(kernel, "GetDiskFreeSpaceExW")));
  }();
  if (getDiskFreeSpaceEx == nullptr || hasNul(path)) return {};
  std::wstring directory = systemPath(path);
  // A network share is only understood with a final backslash.
  if (!directory.empty() && directory.back() != L'\\' && directory.back() != L'/') {
    directory += L'\\';
  }
  ULARGE_INTEGER available{};
  ULARGE_INTEGER total{};
  if (!getDiskFreeSpaceEx(directory.c_str(), &available, &total, nullptr)) return {};
  return VolumeSpace{static_cast<int64_t>(total.QuadPart),
                     static_cast<int64_t>(available.QuadPart)};
}

}  // namespace dravik::platform
