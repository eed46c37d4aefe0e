#include <array>
#include <utility>

#include "base/unicode.h"
#include "scan/scan_state.h"

namespace dravik {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 22> folderCategories = {{
    {"movies", "media"},       {"music", "media"},
    {"pictures", "media"},     {"videos", "media"},
    {"code", "code"},          {"dev", "code"},
    {"developer", "code"},     {"projects", "code"},
    {"repos", "code"},         {"src", "code"},
    {"workspaces", "code"},    {".cache", "packages"},
    {".cargo", "packages"},    {".gradle", "packages"},
    {".m2", "packages"},       {"node_modules", "packages"},
    {".docker", "containers"}, {"containers", "containers"},
    {".claude", "ai"},         {".codex", "ai"},
    {".lmstudio", "ai"},       {".ollama", "ai"},
}};

// No name in the table is longer; longer names need no case mapping.
constexpr size_t longestName = 12;

}  // namespace

std::string folderCategory(std::string_view name) {
  // Lower-casing shrinks a character at most from three bytes to one (the
  // Kelvin sign), so longer names cannot match and need no case mapping.
  if (name.size() > 3 * longestName) return "other";
  const std::string lower = toLower(name);
  for (const auto& [folder, category] : folderCategories) {
    if (folder == lower) return std::string(category);
  }
  return "other";
}

}  // namespace dravik
