#pragma once
// TEMPORARY stand-in until the paths work lands on main; replaced on merge.
#include <map>
#include <string>

namespace dravik {
struct platformPaths {
  std::string platform;
  std::string home;
  std::map<std::string, std::string> roots;
  std::string state;
};
}  // namespace dravik
