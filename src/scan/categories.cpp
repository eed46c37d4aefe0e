#include "scan/categories.h"

#include <array>
#include <string>
#include <utility>

#include "base/unicode.h"

namespace dravik {
namespace {

constexpr std::array<std::pair<std::string_view, Category>, 22> folderCategories = {{
    {"movies", Category::media},       {"music", Category::media},
    {"pictures", Category::media},     {"videos", Category::media},
    {"code", Category::code},          {"dev", Category::code},
    {"developer", Category::code},     {"projects", Category::code},
    {"repos", Category::code},         {"src", Category::code},
    {"workspaces", Category::code},    {".cache", Category::packages},
    {".cargo", Category::packages},    {".gradle", Category::packages},
    {".m2", Category::packages},       {"node_modules", Category::packages},
    {".docker", Category::containers}, {"containers", Category::containers},
    {".claude", Category::ai},         {".codex", Category::ai},
    {".lmstudio", Category::ai},       {".ollama", Category::ai},
}};

// No name in the table is longer; longer names need no case mapping.
constexpr size_t longestName = 12;

}  // namespace

Category folderCategory(std::string_view name) {
  // Lower-casing shrinks a character at most from three bytes to one (the
  // Kelvin sign), so longer names cannot match and need no case mapping.
  if (name.size() > 3 * longestName) return Category::other;
  const std::string lower = toLower(name);
  for (const auto& [folder, category] : folderCategories) {
    if (folder == lower) return category;
  }
  return Category::other;
}

}  // namespace dravik
