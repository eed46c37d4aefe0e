// The C++ library of this tool chain neither makes links nor sets the time of
// a folder on Windows, so these go to the API directly.
#include <windows.h>

#include <gtest/gtest.h>

#include "support/host.h"
#include "support/tree_edit.h"
#include "support/wine_unix.h"

namespace dravik::test {

namespace fs = std::filesystem;

namespace {

// Opens a file or folder itself (not what a link points to) to set its times.
HANDLE openForTimes(const fs::path& path) {
  return CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

FILETIME modifiedOf(const fs::path& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  EXPECT_TRUE(GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) << path;
  return data.ftLastWriteTime;
}

void setModified(const fs::path& path, FILETIME time) {
  const HANDLE handle = openForTimes(path);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE) << path;
  EXPECT_TRUE(SetFileTime(handle, nullptr, nullptr, &time)) << path;
  CloseHandle(handle);
}

}  // namespace

void touchLater(const fs::path& path) {
  FILETIME time = modifiedOf(path);
  ULARGE_INTEGER ticks{{time.dwLowDateTime, time.dwHighDateTime}};
  ticks.QuadPart += 10'000'000;  // one second in 100 ns ticks
  time = {ticks.LowPart, ticks.HighPart};
  setModified(path, time);
}

void copyModified(const fs::path& like, const fs::path& path) {
  setModified(path, modifiedOf(like));
}

std::string exchange(const fs::path& a, const fs::path& b) {
  // No single call swaps two names here; three renames do it while nothing
  // else touches the tree.
  const fs::path aside = a.wstring() + L".exchange";
  std::error_code error;
  fs::rename(a, aside, error);
  if (!error) fs::rename(b, a, error);
  if (!error) fs::rename(aside, b, error);
  return error ? error.message() : "";
}

std::string makeCaseTwin(const fs::path& folder) {
  if (runningUnderWine()) {
    // Wine would find the twin for the folder's own name, whatever its case.
    const std::string parent = unixName(folder.parent_path());
    const std::string unixFolder = parent + "/" + folder.filename().string();
    if (parent.empty() || unixFolder.find('\'') != std::string::npos) {
      return "no Unix name for " + folder.string();
    }
    return runUnix("mkdir -p '" + unixFolder + "'",
                   folder.parent_path() / (folder.filename().wstring() + L".status"));
  }
  // Windows keeps both names only in a folder marked case-sensitive.
  const HANDLE parent = CreateFileW(folder.parent_path().c_str(), FILE_WRITE_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (parent == INVALID_HANDLE_VALUE) return "cannot open " + folder.parent_path().string();
  constexpr ULONG caseSensitiveFolder = 0x1;  // FILE_CS_FLAG_CASE_SENSITIVE_DIR
  FILE_CASE_SENSITIVE_INFO sensitive{caseSensitiveFolder};
  const bool marked =
      SetFileInformationByHandle(parent, FileCaseSensitiveInfo, &sensitive, sizeof sensitive);
  CloseHandle(parent);
  if (!marked) return "this Windows cannot make a folder case-sensitive";
  if (!CreateDirectoryW(folder.c_str(), nullptr)) return "cannot make " + folder.string();
  return {};
}

}  // namespace dravik::test
