#pragma once

// Closed sets of values and their JSON words, looked up both ways.

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace dravik {

// One value of a closed set and the word that stands for it in JSON.
template <class Enum>
struct NamedValue {
  Enum value;
  std::string_view name;
};

// The word of `value` in `table`; every value of the set is in its table.
template <class Enum, size_t Size>
constexpr std::string_view nameIn(const std::array<NamedValue<Enum>, Size>& table, Enum value) {
  for (const NamedValue<Enum>& entry : table) {
    if (entry.value == value) return entry.name;
  }
  return {};
}

// The value whose word is exactly `name`; nothing when no word matches.
template <class Enum, size_t Size>
constexpr std::optional<Enum> valueIn(const std::array<NamedValue<Enum>, Size>& table,
                                      std::string_view name) {
  for (const NamedValue<Enum>& entry : table) {
    if (entry.name == name) return entry.value;
  }
  return std::nullopt;
}

}  // namespace dravik
