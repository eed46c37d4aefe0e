#include <fstream>

#include "support/temp_dir.h"

namespace dravik::test {

std::string makeFoldersAsNamed(const std::filesystem::path& folder) {
  std::error_code failed;
  std::filesystem::create_directories(folder, failed);
  return failed ? folder.string() + ": " + failed.message() : std::string();
}

std::string writeFileAsNamed(const std::filesystem::path& file, const std::string& content) {
  if (std::string failure = makeFoldersAsNamed(file.parent_path()); !failure.empty()) {
    return failure;
  }
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << content;
  return out.good() ? std::string() : file.string() + ": not written";
}

void removeTree(const std::filesystem::path& path) {
  std::error_code ignored;
  // Tests may remove permissions; give them back so everything can go.
  for (auto it = std::filesystem::recursive_directory_iterator(
           path, std::filesystem::directory_options::skip_permission_denied, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
    }
  }
  std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path, ignored);
}

}  // namespace dravik::test
