#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "support/links.h"

namespace dravik::test {

Links::~Links() {
  for (auto it = made_.rbegin(); it != made_.rend(); ++it) ::unlink(it->c_str());
}

std::string Links::symlink(const std::filesystem::path& target, const std::filesystem::path& link,
                           bool /*directory*/) {
  if (::symlink(target.c_str(), link.c_str()) != 0) return std::strerror(errno);
  made_.push_back(link);
  return {};
}

std::string Links::junction(const std::filesystem::path&, const std::filesystem::path&) {
  return "junctions exist only on Windows";
}

bool fileLinksVisible() {
  return true;
}

}  // namespace dravik::test
