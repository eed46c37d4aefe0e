#pragma once

#include <cstdint>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "paths/rule_path.h"

namespace dravik {

// The largest catalogue document accepted, in bytes.
inline constexpr int64_t catalogSizeLimit = 2'000'000;
// Paths one rule may give for one platform.
inline constexpr size_t maxRulePaths = 100;

// An AI-tool marker: a file inside a project whose presence shows the tool is used.
struct marker {
  std::string File;
  std::string Tool;
};

struct catalogRule {
  std::string ID;
  std::string Title;
  std::string Category;
  std::string Note;
  std::string Safety;
  // Platform name, exactly as written, to that platform's paths.
  std::map<std::string, std::vector<rulePath>> Desktop;
};

struct catalogFile {
  int64_t Schema = 0;
  int64_t Version = 0;
  std::vector<catalogRule> Locations;
  std::vector<catalogRule> DesktopLocations;
  std::vector<marker> AIMarkers;

  // The rules with at least one path for `platform`: Locations first, then
  // DesktopLocations, each in document order.
  std::vector<catalogRule> rulesFor(std::string_view platform) const;
};

// Decodes and validates one catalogue document; the first fault refuses it whole.
Result<catalogFile> parseCatalog(std::string_view data);

// "^[a-z0-9][a-z0-9-]{0,79}$", matched against a whole identifier.
const std::regex& ruleID();
bool isRuleID(std::string_view id);
// The category words a rule may use.
const std::set<std::string, std::less<>>& categories();

}  // namespace dravik
