#include <windows.h>

#include "platform/environment.h"
#include "platform/utf16.h"

namespace dravik::platform {

std::optional<std::string> environmentVariable(std::string_view name) {
  const std::wstring wideName = toWide(name);
  std::wstring value(256, L'\0');
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    const DWORD n =
        GetEnvironmentVariableW(wideName.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (n == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    if (n < value.size()) {
      value.resize(n);
      return fromWide(value);
    }
    value.resize(n);  // n counts the terminating NUL when the buffer was too small
  }
}

std::optional<std::string> homeFolderVariable() {
  std::optional<std::string> home = environmentVariable("USERPROFILE");
  if (home && home->empty()) return std::nullopt;
  return home;
}

}  // namespace dravik::platform
