#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dravik {

// The body posted to the suggestion endpoint, members in the order they are sent.
struct suggestion {
  std::string ID;
  std::string App;
  std::string Platform;
  std::string OSVersion;
  std::string Folder;            // "~/" and the folder relative to home; empty when not attached
  std::optional<int64_t> Bytes;  // present exactly when Folder is
};

// Not empty, at most `max` UTF-16 code units (an invalid UTF-8 byte counts one),
// and no C0 or C1 control character.
bool validText(std::string_view value, size_t max);

// The compact JSON body, without a final line feed.
std::string encodeSuggestion(const suggestion& body);

}  // namespace dravik
