// Test trees by names taken as they are written. Win32 paths drop a dot or a
// space at the end of a name, so "out." would be created, listed and removed
// as "out": these go through "\\?\" paths and through opens relative to an
// open folder, as the engine itself reaches names.
#include <windows.h>
#include <winternl.h>

#include <string>
#include <vector>

#include "platform/native_api_windows.h"
#include "support/temp_dir.h"

namespace dravik::test {
namespace {

namespace fs = std::filesystem;

std::wstring asNamed(const fs::path& path) {
  std::wstring wide = fs::absolute(path).wstring();
  for (wchar_t& c : wide) {
    if (c == L'/') c = L'\\';
  }
  if (wide.starts_with(L"\\\\?\\")) return wide;
  if (wide.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + wide.substr(2);
  return L"\\\\?\\" + wide;
}

std::string lastError(const fs::path& path) {
  return path.string() + ": error " + std::to_string(GetLastError());
}

// The names in the open folder `folder`, "." and ".." left out, with their
// attributes.
std::vector<std::pair<std::wstring, DWORD>> namesIn(HANDLE folder) {
  std::vector<std::pair<std::wstring, DWORD>> names;
  alignas(8) unsigned char buffer[64 * 1024];
  FILE_INFO_BY_HANDLE_CLASS infoClass = FileIdBothDirectoryRestartInfo;
  while (GetFileInformationByHandleEx(folder, infoClass, buffer, sizeof buffer)) {
    infoClass = FileIdBothDirectoryInfo;
    for (size_t at = 0;;) {
      const auto* info = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer + at);
      std::wstring name(info->FileName, info->FileNameLength / sizeof(wchar_t));
      if (name != L"." && name != L"..") names.emplace_back(std::move(name), info->FileAttributes);
      if (info->NextEntryOffset == 0) break;
      at += info->NextEntryOffset;
    }
  }
  return names;
}

// Marks the open file or folder for removal once its handle closes; a
// read-only file first loses that attribute.
void markRemoved(HANDLE handle) {
  FILE_BASIC_INFO basic{};
  if (GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) &&
      (basic.FileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
    basic.FileAttributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
    if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic);
  }
  FILE_DISPOSITION_INFO disposition{TRUE};
  SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition);
}

// Removes what the open folder `folder` holds, each name opened from it; a
// link is removed itself, never followed.
void removeBelow(HANDLE folder) {
  for (auto& [name, attributes] : namesIn(folder)) {
    const bool descend = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                         (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
    HANDLE child = nullptr;
    const ACCESS_MASK access =
        DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | (descend ? FILE_LIST_DIRECTORY : 0);
    const NTSTATUS status = platform::detail::openBelow(
        folder, name, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        descend ? FILE_DIRECTORY_FILE : 0, child);
    if (status < 0) continue;
    if (descend) removeBelow(child);
    markRemoved(child);
    CloseHandle(child);
  }
}

}  // namespace

std::string makeFoldersAsNamed(const fs::path& folder) {
  const fs::path absolute = fs::absolute(folder);
  fs::path built = absolute.root_path();
  for (const fs::path& element : absolute.relative_path()) {
    built /= element;
    if (!CreateDirectoryW(asNamed(built).c_str(), nullptr) &&
        GetLastError() != ERROR_ALREADY_EXISTS) {
      return lastError(built);
    }
  }
  return {};
}

std::string writeFileAsNamed(const fs::path& file, const std::string& content) {
  if (std::string failure = makeFoldersAsNamed(file.parent_path()); !failure.empty()) {
    return failure;
  }
  const HANDLE handle = CreateFileW(asNamed(file).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return lastError(file);
  DWORD written = 0;
  const bool ok =
      WriteFile(handle, content.data(), static_cast<DWORD>(content.size()), &written, nullptr) &&
      written == content.size();
  CloseHandle(handle);
  return ok ? std::string() : lastError(file);
}

void removeTree(const fs::path& path) {
  const HANDLE root =
      CreateFileW(asNamed(path).c_str(),
                  DELETE | FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (root == INVALID_HANDLE_VALUE) return;
  FILE_ATTRIBUTE_TAG_INFO tag{};
  const bool folder = GetFileInformationByHandleEx(root, FileAttributeTagInfo, &tag, sizeof tag) &&
                      (tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                      (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
  if (folder) removeBelow(root);
  markRemoved(root);
  CloseHandle(root);
}

}  // namespace dravik::test
