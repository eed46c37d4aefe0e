#pragma once

// The platforms the engine runs on and the catalogue names paths for, and
// their words.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "domain/names.h"

namespace dravik {

// An operating system the engine runs on and the catalogue names paths for.
// Not `linux`: GCC's GNU dialects (-std=gnu++23) define that word as a macro.
enum class Platform : uint8_t { windows, gnuLinux };

// The words the catalogue and the suggestions use for the platforms.
inline constexpr std::array<NamedValue<Platform>, 2> platformNames = {{
    {Platform::windows, "windows"},
    {Platform::gnuLinux, "linux"},
}};

// Empty for a value outside the set.
constexpr std::string_view platformName(Platform platform) {
  return nameIn(platformNames, platform);
}

// The platform written exactly as `word`; nothing for any other text.
constexpr std::optional<Platform> parsePlatform(std::string_view word) {
  return valueIn(platformNames, word);
}

}  // namespace dravik
