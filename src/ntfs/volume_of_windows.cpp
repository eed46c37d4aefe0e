#include <windows.h>

#include <cwctype>

#include "ntfs/volume_of.h"
#include "platform/utf16.h"

namespace dravik::ntfs {

std::optional<VolumeOf> volumeOf(const std::string& folder) {
  const std::wstring wide = platform::toWide(folder);
  wchar_t mount[MAX_PATH + 1] = {};
  if (!GetVolumePathNameW(wide.c_str(), mount, MAX_PATH + 1)) return std::nullopt;
  const std::wstring root(mount);
  // Only a volume with a drive letter: "C:\".
  if (root.size() != 3 || root[1] != L':' || root[2] != L'\\' || !std::iswalpha(root[0])) {
    return std::nullopt;
  }
  VolumeOf volume;
  volume.device = "\\\\.\\" + platform::fromWide(root.substr(0, 2));
  volume.fixed = GetDriveTypeW(root.c_str()) == DRIVE_FIXED;
  wchar_t system[MAX_PATH + 1] = {};
  if (!GetVolumeInformationW(root.c_str(), nullptr, 0, nullptr, nullptr, nullptr, system,
                             MAX_PATH + 1)) {
    return std::nullopt;
  }
  volume.fileSystem = platform::fromWide(system);
  // The folder as given, below the letter: the scan folder is absolute and
  // its links resolved, so it starts with the volume's own root.
  if (wide.size() < root.size() || _wcsnicmp(wide.c_str(), root.c_str(), root.size()) != 0) {
    return std::nullopt;
  }
  std::wstring below = wide.substr(root.size());
  while (!below.empty() && (below.back() == L'\\' || below.back() == L'/')) below.pop_back();
  volume.below = platform::fromWide(below);
  volume.folderIsRoot = below.empty();
  return volume;
}

}  // namespace dravik::ntfs
