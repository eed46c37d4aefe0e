#include <unistd.h>

#include <cerrno>

#include "platform/handle.h"

namespace dravik::platform::detail {

std::expected<void, unsigned long> closeHandle(NativeHandle handle) noexcept {
  // Linux releases the descriptor even when close reports EINTR; trying again
  // could close one another thread has opened since.
  if (::close(handle) != 0 && errno != EINTR) {
    return std::unexpected(static_cast<unsigned long>(errno));
  }
  return {};
}

}  // namespace dravik::platform::detail
