#include <windows.h>
#include <winternl.h>

#include "platform/native_api_windows.h"
#include "platform/standard_streams.h"
#include "platform/system_error.h"

namespace dravik::platform {
namespace {

bool writeAll(HANDLE handle, std::string_view data) {
  while (!data.empty()) {
    DWORD n = 0;
    const DWORD want = detail::transferSize(data.size());
    if (!WriteFile(handle, data.data(), want, &n, nullptr) || n == 0) return false;
    data.remove_prefix(n);
  }
  return true;
}

}  // namespace

Result<std::optional<size_t>> readStandardInput(char* buffer, size_t size,
                                                std::chrono::milliseconds) {
  DWORD n = 0;
  const DWORD want = detail::transferSize(size);
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  // A process started without standard input has none to read: its end.
  if (input == nullptr || input == INVALID_HANDLE_VALUE) return std::optional<size_t>(0);
  if (!ReadFile(input, buffer, want, &n, nullptr)) {
    const DWORD code = GetLastError();
    if (code == ERROR_BROKEN_PIPE || code == ERROR_HANDLE_EOF) return std::optional<size_t>(0);
    return fail("read standard input: " + systemMessage(code));
  }
  return std::optional<size_t>(n);
}

bool writeStandardOutput(std::string_view data) {
  return writeAll(GetStdHandle(STD_OUTPUT_HANDLE), data);
}

bool writeStandardError(std::string_view data) {
  return writeAll(GetStdHandle(STD_ERROR_HANDLE), data);
}

}  // namespace dravik::platform
