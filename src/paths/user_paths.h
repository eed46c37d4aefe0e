#pragma once
// TEMPORARY stand-in until the paths work lands on main; removed on merge.
#include <map>
#include <string>
#include <vector>

#include "base/error.h"

namespace dravik {
struct platformPaths {
  std::string platform;
  std::string home;
  std::map<std::string, std::string> roots;
  std::string state;
};
const std::map<std::string, std::vector<std::string>>& rootNames();
Result<platformPaths> userPaths();
struct rulePath;
Result<std::string> ruleTarget(const platformPaths& paths, const rulePath& target);
}  // namespace dravik
