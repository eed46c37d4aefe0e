#include <system_error>

#include "support/links.h"

namespace dravik::test {

bool makeSymlink(const std::filesystem::path& target, const std::filesystem::path& link,
                 bool folder) {
  std::error_code error;
  if (folder) {
    std::filesystem::create_directory_symlink(target, link, error);
  } else {
    std::filesystem::create_symlink(target, link, error);
  }
  return !error;
}

bool fileLinksAreVisible() {
  return true;
}

bool linksStayUnfollowedOnOpen() {
  return true;
}

bool runningUnderWine() {
  return false;
}

}  // namespace dravik::test
