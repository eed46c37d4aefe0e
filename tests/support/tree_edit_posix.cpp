#include <chrono>

#include "support/tree_edit.h"

namespace dravik::test {

namespace fs = std::filesystem;

void touchLater(const fs::path& path) {
  fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(1));
}

void copyModified(const fs::path& like, const fs::path& path) {
  fs::last_write_time(path, fs::last_write_time(like));
}

}  // namespace dravik::test
