#pragma once

// An app-folder suggestion: checked against the user's folders and written as
// the body the endpoint receives.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "domain/records.h"
#include "paths/user_paths.h"

namespace dravik {

// The body posted to the suggestion endpoint, members in the order they are sent.
struct Suggestion {
  std::string id;
  std::string app;
  std::string platform;
  std::string osVersion;
  std::string folder;            // "~/" and the folder relative to home; empty when not attached
  std::optional<int64_t> bytes;  // present exactly when Folder is
};

// Not empty, at most `max` UTF-16 code units (an invalid UTF-8 byte counts one),
// and no C0 or C1 control character.
bool validText(std::string_view value, size_t max);

// The request's suggestion, checked against the user's `folders` and ready to
// send: a folder is attached only below the home folder and only with its size.
Result<Suggestion> makeSuggestion(const SuggestRequest& request, const PlatformPaths& folders);

// The compact JSON body, without a final line feed.
std::string encodeSuggestion(const Suggestion& body);

}  // namespace dravik
