#pragma once

// Environment variables as UTF-8.

#include <optional>
#include <string>
#include <string_view>

namespace dravik::platform {

// The value of an environment variable as UTF-8; nothing when it is unset.
std::optional<std::string> environmentVariable(std::string_view name);

// The folder a scan without one reads, as its variable names it (HOME;
// USERPROFILE on Windows); nothing when it is unset or empty.
std::optional<std::string> homeFolderVariable();

}  // namespace dravik::platform
