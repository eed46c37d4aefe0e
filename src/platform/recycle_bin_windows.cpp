#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <string_view>
#include <vector>

#include "platform/fs.h"
#include "platform/recycle_bin.h"

namespace dravik::platform {

std::optional<int64_t> recycleBinBytes(const std::string& path) {
  if (path.find('\0') != std::string::npos) return std::nullopt;
  const std::wstring wide = systemPath(path);
  std::vector<wchar_t> volume(wide.size() + MAX_PATH + 1);
  if (!GetVolumePathNameW(wide.c_str(), volume.data(), static_cast<DWORD>(volume.size()))) {
    return std::nullopt;
  }
  std::wstring root(volume.data());
  // The shell takes a drive's root as a plain path.
  constexpr std::wstring_view longPrefix = L"\\\\?\\";
  if (root.starts_with(longPrefix) && root.size() > longPrefix.size() + 1 &&
      root[longPrefix.size() + 1] == L':') {
    root.erase(0, longPrefix.size());
  }
  SHQUERYRBINFO info{};
  info.cbSize = sizeof info;
  if (FAILED(SHQueryRecycleBinW(root.c_str(), &info)) || info.i64Size < 0) return std::nullopt;
  return info.i64Size;
}

}  // namespace dravik::platform
