#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "base/context.h"
#include "base/error.h"
#include "engine/engine.h"
#include "wire/records.h"

namespace dravik {

// The whole exchange, from connecting to the last byte of the reply.
inline constexpr std::chrono::seconds suggestionTimeLimit{15};
// A receipt is a few dozen bytes; anything near this is not one.
inline constexpr int64_t suggestionReplyLimit = 4096;

// sendSuggestion with the endpoint and time limit given, so the exchange can be
// exercised against a local server.
Result<suggestionReceipt> sendSuggestionTo(const Engine& engine, const Context& ctx,
                                           const Request& request, const std::string& url,
                                           std::chrono::milliseconds timeLimit);

}  // namespace dravik
