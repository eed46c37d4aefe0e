#include "client/folder_path.h"

namespace dravik::client {

std::string absoluteFolder(std::string_view workingFolder, std::string_view folder,
                           paths::PathStyle style) {
  if (folder.empty()) return "";
  if (paths::isAbsolute(folder, style)) return paths::clean(folder, style);
  if (paths::isSeparator(folder.front(), style)) {
    return paths::clean(std::string(paths::volumeName(workingFolder, style)) + std::string(folder),
                        style);
  }
  return paths::join(workingFolder, folder, style);
}

}  // namespace dravik::client
