#include "platform/recycle_bin.h"
#include "trash/trash_size.h"

namespace dravik {

std::optional<int64_t> trashBytes(const std::string& folder, const std::string&) {
  return platform::recycleBinBytes(folder);
}

}  // namespace dravik
