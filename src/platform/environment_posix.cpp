#include <cstdlib>

#include "platform/environment.h"

namespace dravik::platform {

std::optional<std::string> environmentVariable(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> homeFolderVariable() {
  std::optional<std::string> home = environmentVariable("HOME");
  if (home && home->empty()) return std::nullopt;
  return home;
}

}  // namespace dravik::platform
