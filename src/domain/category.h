#pragma once

// The categories of folders and items, and their words in the catalogue and
// the answers.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "domain/names.h"

namespace dravik {

// What a folder or a recommendation holds, as the front end groups them.
enum class Category : uint8_t { ai, code, containers, media, other, packages, sdks };

// The words the catalogue and the responses use for the categories.
inline constexpr std::array<NamedValue<Category>, 7> categoryNames = {{
    {Category::ai, "ai"},
    {Category::code, "code"},
    {Category::containers, "containers"},
    {Category::media, "media"},
    {Category::other, "other"},
    {Category::packages, "packages"},
    {Category::sdks, "sdks"},
}};

constexpr std::string_view categoryName(Category category) {
  return nameIn(categoryNames, category);
}

// The category written exactly as `word`; nothing for any other text.
constexpr std::optional<Category> parseCategory(std::string_view word) {
  return valueIn(categoryNames, word);
}

}  // namespace dravik
