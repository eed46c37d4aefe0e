#include "client/selection.h"

#include <charconv>
#include <optional>
#include <string>

#include "base/unicode.h"
#include "client/text.h"

namespace dravik::client {
namespace {

constexpr std::string_view hint = "; choose numbers and ranges like 1-4,7, \"safe\" or \"all\"";

std::string listSize(size_t count) {
  return count == 1 ? "the list has only item 1"
                    : "the list has items 1 to " + std::to_string(count);
}

// A whole number from 1 up, or nothing.
std::optional<size_t> number(std::string_view text) {
  size_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

std::string_view whyNotMovable(const Item& item) {
  if (item.cleanable) return {};
  return "part of it could not be read, or it holds other items";
}

Result<std::vector<size_t>> parseSelection(std::string_view text, std::span<const Item> items) {
  const std::string_view trimmed = trimSpace(text);
  std::vector<bool> chosen(items.size(), false);
  if (trimmed.empty()) return std::vector<size_t>();

  const std::string word = toLower(trimmed);
  if (word == "safe" || word == "all") {
    bool any = false;
    for (size_t i = 0; i < items.size(); ++i) {
      chosen[i] = items[i].cleanable && (word == "all" || items[i].safety == Safety::safe);
      any = any || chosen[i];
    }
    if (!any) {
      return fail(word == "safe" ? "no item is marked safe; choose items by number"
                                 : "no item can be moved");
    }
  } else {
    std::string_view rest = trimmed;
    while (!rest.empty()) {
      const size_t comma = rest.find(',');
      const std::string_view part = trimSpace(rest.substr(0, comma));
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
      if (part.empty()) continue;
      const size_t dash = part.find('-');
      const std::optional<size_t> first = number(trimSpace(part.substr(0, dash)));
      const std::optional<size_t> last =
          dash == std::string_view::npos ? first : number(trimSpace(part.substr(dash + 1)));
      const std::string shown = "\"" + printable(part) + "\"";
      if (!first || !last) return fail(shown + " is not a number or a range" + std::string(hint));
      if (*first > *last) {
        return fail(shown + " runs backwards; write the smaller number first, as in " +
                    std::to_string(*last) + "-" + std::to_string(*first));
      }
      for (const size_t n : {*first, *last}) {
        if (n == 0 || n > items.size()) {
          return fail("there is no item " + std::to_string(n) + "; " + listSize(items.size()));
        }
      }
      for (size_t n = *first; n <= *last; ++n) {
        if (!items[n - 1].cleanable) {
          return fail("item " + std::to_string(n) + " cannot be moved (" +
                      std::string(whyNotMovable(items[n - 1])) + "); leave it out");
        }
        chosen[n - 1] = true;
      }
    }
  }
  std::vector<size_t> positions;
  for (size_t i = 0; i < chosen.size(); ++i) {
    if (chosen[i]) positions.push_back(i);
  }
  return positions;
}

}  // namespace dravik::client
