#include <windows.h>
#include <winternl.h>

#include "platform/fs.h"
#include "platform/held_path.h"
#include "platform/native_api_windows.h"
#include "platform/system_error.h"
#include "platform/utf16.h"

namespace dravik::platform {
namespace {

using detail::nativeApi;
using detail::NativeApi;
using detail::unixNanoseconds;

// Held folders share reading and writing but not deletion: while they are
// open nobody can rename, move or remove them.
constexpr ULONG shareHeld = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr ULONG shareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD tagSymlink = 0xA000000C;  // IO_REPARSE_TAG_SYMLINK

// One element, so an open relative to a folder cannot climb out of it.
bool singleName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("\\/\0", 3)) == std::string_view::npos;
}

// Opens `name` relative to the folder `parent`, a final link itself rather
// than what it leads to.
Result<OwnedHandle> openRelative(HANDLE parent, std::string_view name, const std::string& shown,
                                 ACCESS_MASK access, ULONG share, ULONG options) {
  const NativeApi& api = nativeApi();
  if (api.createFile == nullptr || api.statusToDosError == nullptr) {
    return fail("the native file API is unavailable");
  }
  if (!singleName(name)) return fail(pathError(shown, ERROR_INVALID_NAME));
  std::wstring wide = toWide(name);
  HANDLE handle = nullptr;
  const NTSTATUS status = detail::openBelow(parent, wide, access, share, options, handle);
  if (status < 0) return fail(pathError(shown, api.statusToDosError(status)));
  return OwnedHandle(handle);
}

struct Described {
  BY_HANDLE_FILE_INFORMATION data{};
  FileIdentity identity;
  DWORD tag = 0;
};

Result<Described> describe(HANDLE handle, const std::string& shown) {
  Described described;
  if (!GetFileInformationByHandle(handle, &described.data)) {
    return fail(pathError(shown, GetLastError()));
  }
  described.identity = detail::handleIdentity(handle, described.data);
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if ((described.data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
      GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag)) {
    described.tag = tag.ReparseTag;
  }
  return described;
}

// Wine reports a Unix link as a reparse point only when asked by name, not
// through an open handle; the answer can only add to the refusals.
bool linkByName(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  return GetFileAttributesExW(systemPath(path).c_str(), GetFileExInfoStandard, &data) &&
         (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

}  // namespace

HeldPath::HeldPath(HeldPath&& other) noexcept
    : path_(std::move(other.path_)),
      rootIdentity_(other.rootIdentity_),
      handles_(std::move(other.handles_)) {}

HeldPath& HeldPath::operator=(HeldPath&& other) noexcept {
  if (this != &other) {
    release();
    path_ = std::move(other.path_);
    rootIdentity_ = other.rootIdentity_;
    handles_ = std::move(other.handles_);
  }
  return *this;
}

HeldPath::~HeldPath() {
  release();
}

void HeldPath::release() {
  // Innermost first, the way they were taken.
  while (!handles_.empty()) handles_.pop_back();
}

Result<HeldPath> HeldPath::open(const std::string& root) {
  if (root.find('\0') != std::string::npos) return fail(pathError(root, ERROR_INVALID_NAME));
  OwnedHandle handle(CreateFileW(
      systemPath(root).c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE, shareHeld,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!handle.valid()) return fail(pathError(root, GetLastError()));
  HeldPath held;
  held.handles_.push_back(std::move(handle));
  held.path_ = root;
  TRY_ASSIGN(const Described described, describe(held.handles_.back().get(), root));
  if ((described.data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return fail(errLink());
  }
  if ((described.data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return fail(pathError(root, ERROR_DIRECTORY));
  }
  held.rootIdentity_ = described.identity;
  return held;
}

Status HeldPath::enter(std::string_view name) {
  const std::string below = path_ + "\\" + std::string(name);
  TRY_ASSIGN(OwnedHandle handle, openRelative(handles_.back().get(), name, below,
                                              FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, shareHeld,
                                              FILE_DIRECTORY_FILE));
  handles_.push_back(std::move(handle));
  TRY_ASSIGN(const Described described, describe(handles_.back().get(), below));
  if (linkByName(below)) return fail(errLink());
  // Another volume is only reached through a mount point, itself a reparse point.
  if ((described.data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
      described.data.dwVolumeSerialNumber != rootIdentity_.volume) {
    return fail(errLink());
  }
  path_ = below;
  return {};
}

Result<FileInfo> HeldPath::entryStatus(std::string_view name) const {
  const std::string path = path_ + "\\" + std::string(name);
  // Only looked at and closed at once, never held: the shell must be able to
  // move it.
  const Result<Described> described = [&]() -> Result<Described> {
    TRY_ASSIGN(const OwnedHandle handle,
               openRelative(handles_.back().get(), name, path, FILE_READ_ATTRIBUTES, shareAll, 0));
    return describe(handle.get(), path);
  }();
  if (!described) return fail(described.error());
  const BY_HANDLE_FILE_INFORMATION& data = described->data;
  const bool reparse =
      linkByName(path) || (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  const bool directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  FileInfo info;
  info.name = std::string(name);
  info.path = path;
  info.size = directory ? 0
                        : static_cast<int64_t>((static_cast<uint64_t>(data.nFileSizeHigh) << 32) |
                                               data.nFileSizeLow);
  info.modifiedNs = unixNanoseconds(data.ftLastWriteTime);
  info.attributes = data.dwFileAttributes | (reparse ? FILE_ATTRIBUTE_REPARSE_POINT : 0);
  info.isSymlink = reparse && described->tag == tagSymlink;
  info.isDir = directory && !reparse;
  info.isRegular = !directory && !reparse;
  info.identity = described->identity;
  return info;
}

size_t HeldPath::depth() const {
  return handles_.size();
}

}  // namespace dravik::platform
