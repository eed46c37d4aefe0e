#include "platform/recycle_bin.h"

namespace dravik::platform {

std::optional<int64_t> recycleBinBytes(const std::string&) {
  return std::nullopt;
}

}  // namespace dravik::platform
