#pragma once
// TEMPORARY stand-in until the paths work lands on main; removed on merge.
#include <string>

namespace dravik {
struct rulePath {
  std::string Root;
  std::string Path;
  bool DetectOnly = false;
};
}  // namespace dravik
