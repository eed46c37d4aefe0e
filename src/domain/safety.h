#pragma once

// Whether an item may be moved without a look, and its words.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "domain/names.h"

namespace dravik {

// Whether a cleanable item may be moved without a look (only what the shipped
// catalogue vouches for) or should be reviewed first.
enum class Safety : uint8_t { safe, review };

// The words the catalogue and the responses use for it.
inline constexpr std::array<NamedValue<Safety>, 2> safetyNames = {{
    {Safety::safe, "safe"},
    {Safety::review, "review"},
}};

constexpr std::string_view safetyName(Safety safety) {
  return nameIn(safetyNames, safety);
}

// The safety written exactly as `word`; nothing for any other text.
constexpr std::optional<Safety> parseSafety(std::string_view word) {
  return valueIn(safetyNames, word);
}

}  // namespace dravik
