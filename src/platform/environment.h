#pragma once

#include <optional>
#include <string>

namespace dravik::platform {

// The value of an environment variable as UTF-8, or nothing when it is unset.
std::optional<std::string> environmentVariable(const std::string& name);

}  // namespace dravik::platform
