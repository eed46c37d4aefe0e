#pragma once
// TEMPORARY stand-in until the paths work lands on main; removed on merge.
#include <string_view>

namespace dravik {
bool portableRelative(std::string_view path);
}  // namespace dravik
