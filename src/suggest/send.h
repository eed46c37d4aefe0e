#pragma once

// Sending an app-folder suggestion to the maker's endpoint and reading its
// receipt.

#include <chrono>
#include <cstdint>
#include <string>

#include "base/context.h"
#include "base/error.h"
#include "domain/records.h"
#include "paths/user_paths.h"

namespace dravik {

// The whole exchange, from connecting to the last byte of the reply.
inline constexpr std::chrono::seconds suggestionTimeLimit{15};
// A receipt is a few dozen bytes; anything near this is not one.
inline constexpr int64_t suggestionReplyLimit = 4096;

// Where suggestions go, and how long one exchange may take.
struct SuggestionEndpoint {
  std::string url;
  std::chrono::milliseconds timeLimit{suggestionTimeLimit};
};

// The maker's endpoint: a setting of the build, never of the user.
SuggestionEndpoint builtInSuggestionEndpoint();

// Checks the suggestion against the user's `folders` and posts it to `endpoint`;
// nothing is sent when the check fails.
Result<SuggestionReceipt> sendSuggestion(const Context& ctx, const SuggestRequest& request,
                                         const PlatformPaths& folders,
                                         const SuggestionEndpoint& endpoint);

}  // namespace dravik
