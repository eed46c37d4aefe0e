#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "support/tree_edit.h"

namespace dravik::test {

namespace fs = std::filesystem;

void touchLater(const fs::path& path) {
  fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(1));
}

void copyModified(const fs::path& like, const fs::path& path) {
  fs::last_write_time(path, fs::last_write_time(like));
}

std::string exchange(const fs::path& a, const fs::path& b) {
#ifdef RENAME_EXCHANGE
  if (renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) return "";
  return std::strerror(errno);
#else
  const fs::path aside = a.string() + ".exchange";
  std::error_code error;
  fs::rename(a, aside, error);
  if (!error) fs::rename(b, a, error);
  if (!error) fs::rename(aside, b, error);
  return error ? error.message() : "";
#endif
}

std::string makeCaseTwin(const fs::path& folder) {
  std::error_code failed;
  fs::create_directories(folder, failed);
  return failed ? folder.string() + ": " + failed.message() : std::string();
}

}  // namespace dravik::test
