#include <windows.h>
#include <winternl.h>

#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/byte_reader.h"
#include "platform/directory.h"
#include "platform/native_api_windows.h"
#include "platform/reparse_windows.h"
#include "platform/system_error.h"
#include "platform/utf16.h"

namespace dravik::platform {
namespace {

using detail::NameBelow;
using detail::nativeApi;
using detail::NativeApi;
using detail::unixNanoseconds;

constexpr ULONG fileStandardInformation = 5;
constexpr ULONG fileInternalInformation = 6;
constexpr ULONG fileAttributeTagInformation = 35;
constexpr ULONG fileStatInformation = 68;

struct StandardInformation {
  LARGE_INTEGER allocationSize;
  LARGE_INTEGER endOfFile;
  ULONG numberOfLinks;
  BOOLEAN deletePending;
  BOOLEAN directory;
};
struct InternalInformation {
  LARGE_INTEGER indexNumber;
};
struct AttributeTagInformation {
  ULONG fileAttributes;
  ULONG reparseTag;
};
// FILE_STAT_INFORMATION, which NtQueryInformationByName gives without a handle.
struct StatInformation {
  LARGE_INTEGER fileId;
  LARGE_INTEGER creationTime;
  LARGE_INTEGER lastAccessTime;
  LARGE_INTEGER lastWriteTime;
  LARGE_INTEGER changeTime;
  LARGE_INTEGER allocationSize;
  LARGE_INTEGER endOfFile;
  ULONG fileAttributes;
  ULONG reparseTag;
  ULONG numberOfLinks;
  ACCESS_MASK effectiveAccess;
};

// What a file system answers for an information class it does not serve
// (FAT, network shares, Wine).
bool unserved(NTSTATUS status) {
  return status == static_cast<NTSTATUS>(0xC0000002) ||  // STATUS_NOT_IMPLEMENTED
         status == static_cast<NTSTATUS>(0xC0000003) ||  // STATUS_INVALID_INFO_CLASS
         status == static_cast<NTSTATUS>(0xC000000D) ||  // STATUS_INVALID_PARAMETER
         status == static_cast<NTSTATUS>(0xC00000BB);    // STATUS_NOT_SUPPORTED
}

// FileStatInformation of `names` below the open folder `parent`, by name:
// the count of names without opening the file.
NTSTATUS statByName(HANDLE parent, std::wstring& names, StatInformation& stat) {
  NameBelow below(parent, names);
  IO_STATUS_BLOCK io{};
  return nativeApi().queryInformationByName(&below.attributes, &io, &stat, sizeof stat,
                                            FILE_INFORMATION_CLASS(fileStatInformation));
}

// Whether the volume of the open folder `handle` answers FileStatInformation
// by name: asked once, of the folder itself.
bool servesStatByName(HANDLE handle) {
  if (nativeApi().queryInformationByName == nullptr) return false;
  std::wstring itself;
  StatInformation stat{};
  return !unserved(statByName(handle, itself, stat));
}

// Whether two files on the volume of `handle` can share the low 64 bits of
// their ids: anywhere but NTFS, whose ids have 64 bits.
bool hasWideIds(HANDLE handle) {
  wchar_t system[MAX_PATH + 1] = {};
  if (!GetVolumeInformationByHandleW(handle, nullptr, 0, nullptr, nullptr, nullptr, system,
                                     MAX_PATH + 1)) {
    return true;
  }
  return std::wstring_view(system) != L"NTFS";
}

Error systemError(DWORD code) {
  ErrorKind kind = ErrorKind::other;
  if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) kind = ErrorKind::notFound;
  if (code == ERROR_TOO_MANY_OPEN_FILES || code == ERROR_NO_SYSTEM_RESOURCES) {
    kind = ErrorKind::exhausted;
  }
  return Error(systemMessage(code), kind);
}

Error statusError(NTSTATUS status) {
  const NativeApi& api = nativeApi();
  return systemError(api.statusToDosError != nullptr ? api.statusToDosError(status)
                                                     : ERROR_GEN_FAILURE);
}

Error changedError() {
  return Error("the folder changed during the scan");
}

// "\\?\" lifts the length limit of a full path.
std::wstring longPath(const std::string& path) {
  std::wstring wide = toWide(path);
  for (wchar_t& c : wide) {
    if (c == L'/') c = L'\\';
  }
  if (wide.starts_with(L"\\\\?\\") || wide.starts_with(L"\\\\.\\")) return wide;
  if (wide.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + wide.substr(2);
  return L"\\\\?\\" + wide;
}

// Opens a full path as a folder without following a final link.
Result<OwnedHandle> openByPath(const std::string& path) {
  OwnedHandle handle(
      CreateFileW(longPath(path).c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!handle.valid()) return fail(systemError(GetLastError()));
  return handle;
}

// Opens `names` below the open folder `parent`, for a look at what they name.
Result<OwnedHandle> openToLook(HANDLE parent, std::string_view names) {
  std::wstring wide = toWide(names);
  HANDLE handle = nullptr;
  const NTSTATUS status =
      detail::openBelow(parent, wide, FILE_READ_ATTRIBUTES,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0, handle);
  if (status < 0) return fail(statusError(status));
  return OwnedHandle(handle);
}

// The attributes and file index of an open handle.
Status describe(HANDLE handle, ULONG& attributes, uint64_t& index) {
  const NativeApi& api = nativeApi();
  IO_STATUS_BLOCK io{};
  AttributeTagInformation tag{};
  NTSTATUS status = api.queryInformationFile(handle, &io, &tag, sizeof tag,
                                             FILE_INFORMATION_CLASS(fileAttributeTagInformation));
  if (status < 0) return fail(statusError(status));
  InternalInformation internal{};
  status = api.queryInformationFile(handle, &io, &internal, sizeof internal,
                                    FILE_INFORMATION_CLASS(fileInternalInformation));
  if (status < 0) return fail(statusError(status));
  attributes = tag.fileAttributes;
  index = static_cast<uint64_t>(internal.indexNumber.QuadPart);
  return {};
}

}  // namespace

Result<Directory> Directory::open(const std::string& path) {
  if (nativeApi().createFile == nullptr || nativeApi().queryInformationFile == nullptr) {
    return fail("the native file API is unavailable");
  }
  Directory dir;
  TRY_ASSIGN(dir.handle_, openByPath(path));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(dir.handle_.get(), &info))
    return fail(systemError(GetLastError()));
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return fail(errLink());
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return fail(systemError(ERROR_DIRECTORY));
  }
  dir.identity_ =
      FileIdentity{info.dwVolumeSerialNumber,
                   (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
  dir.statByName_ = servesStatByName(dir.handle_.get());
  dir.wideIds_ = hasWideIds(dir.handle_.get());
  return dir;
}

Result<Directory> Directory::openRelative(std::string_view names) const {
  std::wstring wide = toWide(names);
  HANDLE handle = nullptr;
  const NTSTATUS status = detail::openBelow(
      handle_.get(), wide, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_DIRECTORY_FILE, handle);
  if (status < 0) return fail(statusError(status));
  Directory dir;
  dir.handle_.reset(handle);
  dir.identity_.volume = identity_.volume;
  dir.statByName_ = statByName_;
  dir.wideIds_ = wideIds_;
  return dir;
}

Result<Directory> Directory::openChild(std::string_view name, uint64_t expectedId) const {
  // A single listed name relative to an open folder cannot climb out of it.
  TRY_ASSIGN(Directory dir, openRelative(name));
  ULONG fileAttributes = 0;
  uint64_t index = 0;
  TRY(describe(dir.handle_.get(), fileAttributes, index));
  if ((fileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return fail(errLink());
  if (expectedId != 0 && index != expectedId) return fail(changedError());
  dir.identity_.index = index;
  return dir;
}

Result<Directory> Directory::reopen(const Directory& descendant, size_t levelsUp,
                                    const Directory& ancestor, std::string_view below,
                                    const FileIdentity& expected) {
  // No relative way up exists; the names below an open ancestor lead back
  // down, and only the very folder listed before is accepted.
  (void)descendant;
  (void)levelsUp;
  TRY_ASSIGN(Directory dir, ancestor.openRelative(below));
  ULONG fileAttributes = 0;
  uint64_t index = 0;
  TRY(describe(dir.handle_.get(), fileAttributes, index));
  if ((fileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || index != expected.index) {
    return fail(changedError());
  }
  dir.identity_ = expected;
  return dir;
}

Result<FileNames> Directory::linkCount(std::string_view name) const {
  const NativeApi& api = nativeApi();
  std::wstring wide = toWide(name);
  // One call by name where the volume serves it, the file never opened. A
  // name that became a link since the listing is looked at through an open
  // of the name itself instead.
  std::optional<FileNames> counted;
  if (statByName_) {
    StatInformation stat{};
    const NTSTATUS status = statByName(handle_.get(), wide, stat);
    if (status >= 0 && (stat.fileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
      counted = FileNames{stat.numberOfLinks, std::nullopt};
      // Its 64-bit id tells NTFS files apart; elsewhere the 128-bit one is read.
      if (counted->links <= 1 || !wideIds_) return *counted;
    } else if (status < 0 && !unserved(status)) {
      return fail(statusError(status));
    }
  }
  TRY_ASSIGN(const OwnedHandle file, openToLook(handle_.get(), name));
  FileNames names;
  if (counted) {
    names = *counted;
  } else {
    IO_STATUS_BLOCK io{};
    StandardInformation standard{};
    const NTSTATUS status =
        api.queryInformationFile(file.get(), &io, &standard, sizeof standard,
                                 FILE_INFORMATION_CLASS(fileStandardInformation));
    if (status < 0) return fail(statusError(status));
    names.links = standard.numberOfLinks;
  }
  // Only a file with several names is looked up by its identity.
  if (names.links > 1) {
    if (const auto id = detail::wideFileId(file.get())) {
      names.identity = FileIdentity{identity_.volume, (*id)[0], (*id)[1]};
    }
  }
  return names;
}

Result<std::string> Directory::linkTarget(std::string_view name) const {
  TRY_ASSIGN(const OwnedHandle file, openToLook(handle_.get(), name));
  TRY_ASSIGN(detail::LinkReparse link, detail::readLinkReparse(file.get()));
  if (link.relative) return std::move(link.target);
  // A target named by a volume's GUID is no path to compare.
  std::string target = detail::dosTarget(link.target);
  if (target.empty()) return fail(systemError(ERROR_INVALID_REPARSE_DATA));
  return target;
}

Result<std::string> Directory::readFile(std::string_view name, int64_t limit) const {
  std::wstring wide = toWide(name);
  HANDLE handle = nullptr;
  const NTSTATUS status = detail::openBelow(
      handle_.get(), wide, FILE_READ_DATA | FILE_READ_ATTRIBUTES,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_NON_DIRECTORY_FILE, handle);
  if (status < 0) return fail(statusError(status));
  const OwnedHandle file(handle);
  ULONG fileAttributes = 0;
  uint64_t index = 0;
  TRY(describe(file.get(), fileAttributes, index));
  // Opened as the link itself, which holds no content to read.
  if ((fileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return fail(errLink());
  if (GetFileType(file.get()) != FILE_TYPE_DISK) return fail(systemError(ERROR_INVALID_FUNCTION));
  return readBounded(
      [&](char* buffer, size_t size) -> Result<size_t> {
        DWORD n = 0;
        const DWORD want = detail::transferSize(size);
        if (!ReadFile(file.get(), buffer, want, &n, nullptr)) {
          const DWORD code = GetLastError();
          if (code == ERROR_HANDLE_EOF) return 0;
          return fail(systemError(code));
        }
        return static_cast<size_t>(n);
      },
      limit);
}

bool Directory::isProgram(std::string_view /*name*/) const {
  return false;
}

Result<FileInfo> Directory::status() const {
  BY_HANDLE_FILE_INFORMATION data{};
  if (!GetFileInformationByHandle(handle_.get(), &data)) return fail(systemError(GetLastError()));
  FileInfo info;
  info.isDir = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  info.attributes = data.dwFileAttributes;
  info.modifiedNs = unixNanoseconds(data.ftLastWriteTime);
  info.identity = detail::handleIdentity(handle_.get(), data);
  return info;
}

Result<Directory> Directory::duplicate() const {
  HANDLE copy = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), handle_.get(), GetCurrentProcess(), &copy, 0, FALSE,
                       DUPLICATE_SAME_ACCESS)) {
    return fail(systemError(GetLastError()));
  }
  Directory dir;
  dir.handle_.reset(copy);
  dir.identity_ = identity_;
  dir.diskSize_ = diskSize_;
  dir.statByName_ = statByName_;
  dir.wideIds_ = wideIds_;
  return dir;
}

Status Directory::list(Listing& out) const {
  out.clear();
  alignas(8) unsigned char buffer[listingBufferSize];
  FILE_INFO_BY_HANDLE_CLASS infoClass = FileIdBothDirectoryRestartInfo;
  for (;;) {
    if (!GetFileInformationByHandleEx(handle_.get(), infoClass, buffer, sizeof buffer)) {
      const DWORD code = GetLastError();
      if (code == ERROR_NO_MORE_FILES) return {};
      out.clear();
      return fail(systemError(code));
    }
    infoClass = FileIdBothDirectoryInfo;
    for (size_t at = 0;;) {
      const auto* info = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer + at);
      const size_t units = info->FileNameLength / sizeof(wchar_t);
      const wchar_t* name = info->FileName;
      const bool dots =
          (units == 1 && name[0] == L'.') || (units == 2 && name[0] == L'.' && name[1] == L'.');
      if (!dots) {
        DirEntry entry;
        entry.nameOffset = static_cast<uint32_t>(out.names.size());
        appendFromWide(out.names, std::wstring_view(name, units));
        entry.nameSize = static_cast<uint32_t>(out.names.size() - entry.nameOffset);
        const DWORD attributes = info->FileAttributes;
        // A reparse point's tag is where its extended attributes' size is otherwise.
        const DWORD tag = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? info->EaSize : 0;
        entry.attributes = attributes;
        entry.listedAsFile =
            (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
        entry.id = static_cast<uint64_t>(info->FileId.QuadPart);
        entry.type = windowsEntryType(attributes, tag);
        // What the volume allocated, also for a placeholder, whose data may
        // lie elsewhere: what it holds here is what it takes here.
        if (entry.type != EntryType::folder) entry.diskSize = info->AllocationSize.QuadPart;
        if (entry.type == EntryType::file) {
          entry.size = info->EndOfFile.QuadPart;
          entry.modifiedNs = unixNanoseconds(info->LastWriteTime);
        }
        out.entries.push_back(entry);
      }
      if (info->NextEntryOffset == 0) break;
      at += info->NextEntryOffset;
    }
  }
}

}  // namespace dravik::platform
