#include <windows.h>

#include "platform/handle.h"

namespace dravik::platform::detail {

std::expected<void, unsigned long> closeHandle(NativeHandle handle) noexcept {
  if (!CloseHandle(handle)) return std::unexpected(GetLastError());
  return {};
}

std::expected<void, unsigned long> closeFindHandle(NativeHandle handle) noexcept {
  if (!FindClose(handle)) return std::unexpected(GetLastError());
  return {};
}

}  // namespace dravik::platform::detail
