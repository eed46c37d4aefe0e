#pragma once
// TEMPORARY stand-in until the paths work lands on main; replaced on merge.
#include <string_view>

namespace dravik {
bool containsPath(std::string_view base, std::string_view path);
bool portableRelative(std::string_view path);
bool isPrivate(std::string_view path);
}  // namespace dravik
