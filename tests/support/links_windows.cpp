#include <windows.h>
#include <winioctl.h>

#include <cstring>
#include <vector>

#include "support/host.h"
#include "support/links.h"
#include "support/wine_unix.h"

namespace dravik::test {
namespace {

std::string lastError(const char* what) {
  return std::string(what) + " failed with error " + std::to_string(GetLastError());
}

bool quotable(const std::string& text) {
  return !text.empty() && text.find('\'') == std::string::npos &&
         text.find('"') == std::string::npos;
}

// Wine accepts CreateSymbolicLinkW and makes nothing, but it shows a Unix
// symbolic link to a folder as a reparse point: make one of those with ln.
std::string makeUnixSymlink(const std::filesystem::path& target,
                            const std::filesystem::path& link) {
  const std::string unixTarget = target.is_absolute() ? unixName(target) : target.generic_string();
  const std::string unixLink = unixName(link);
  if (!quotable(unixTarget) || !quotable(unixLink)) return "no Unix names for the link";
  return runUnix("ln -s -- '" + unixTarget + "' '" + unixLink + "'",
                 link.parent_path() / (link.filename().wstring() + L".status"));
}

void removeUnixLink(const std::filesystem::path& link) {
  const std::string unixLink = unixName(link);
  if (!quotable(unixLink)) return;
  runUnix("rm -f -- '" + unixLink + "'",
          link.parent_path() / (link.filename().wstring() + L".status"));
}

bool isReparsePoint(const std::filesystem::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

}  // namespace

Links::~Links() {
  for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
    if (runningUnderWine()) {
      removeUnixLink(*it);
    } else if (!RemoveDirectoryW(it->c_str())) {
      DeleteFileW(it->c_str());
    }
  }
}

std::string Links::symlink(const std::filesystem::path& target, const std::filesystem::path& link,
                           bool directory) {
  DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
  if (directory) flags |= SYMBOLIC_LINK_FLAG_DIRECTORY;
  if (!CreateSymbolicLinkW(link.c_str(), target.c_str(), flags)) {
    return lastError("CreateSymbolicLinkW");
  }
  if (!isReparsePoint(link)) {
    if (!runningUnderWine()) return "CreateSymbolicLinkW made no link";
    if (std::string failure = makeUnixSymlink(target, link); !failure.empty()) return failure;
  }
  made_.push_back(link);
  return {};
}

std::string Links::junction(const std::filesystem::path& target,
                            const std::filesystem::path& link) {
  if (!CreateDirectoryW(link.c_str(), nullptr)) return lastError("CreateDirectoryW");
  const HANDLE handle =
      CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    std::string failure = lastError("CreateFileW");
    RemoveDirectoryW(link.c_str());
    return failure;
  }
  // REPARSE_DATA_BUFFER for a mount point: header, four name fields, then the
  // substitute name "\??\<target>" and an empty print name, each NUL-ended.
  const std::wstring substitute = L"\\??\\" + target.wstring();
  const USHORT substituteBytes = static_cast<USHORT>(substitute.size() * sizeof(wchar_t));
  std::vector<unsigned char> buffer(8 + 8 + substituteBytes + 2 * sizeof(wchar_t), 0);
  const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
  const USHORT dataLength = static_cast<USHORT>(buffer.size() - 8);
  const USHORT fields[4] = {0, substituteBytes, static_cast<USHORT>(substituteBytes + 2), 0};
  std::memcpy(buffer.data(), &tag, 4);
  std::memcpy(buffer.data() + 4, &dataLength, 2);
  std::memcpy(buffer.data() + 8, fields, sizeof fields);
  std::memcpy(buffer.data() + 16, substitute.data(), substituteBytes);
  DWORD returned = 0;
  const BOOL ok =
      DeviceIoControl(handle, FSCTL_SET_REPARSE_POINT, buffer.data(),
                      static_cast<DWORD>(buffer.size()), nullptr, 0, &returned, nullptr);
  std::string failure = ok ? std::string() : lastError("FSCTL_SET_REPARSE_POINT");
  CloseHandle(handle);
  if (!ok) {
    RemoveDirectoryW(link.c_str());
    return failure;
  }
  made_.push_back(link);
  return {};
}

bool fileLinksVisible() {
  return !runningUnderWine();
}

}  // namespace dravik::test
