#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "wire/json_writer.h"
#include "wire/records.h"

namespace dravik {

inline constexpr std::string_view invalidRequestLine =
    "{\"ok\":false,\"error\":\"invalid desktop request\"}\n";

// Decodes one request line; any failure means the line is answered with
// invalidRequestLine.
Result<Request> decodeRequest(std::string_view line);

// The whole response line, line feed included.
std::string encodeResponse(const Result<ActionResult>& outcome);

void writeJson(JsonWriter& out, const Node& node);
void writeJson(JsonWriter& out, const ScanResult& result);
void writeJson(JsonWriter& out, const CleanupResult& result);
void writeJson(JsonWriter& out, const RulesStatus& status);
void writeJson(JsonWriter& out, const suggestionReceipt& receipt);

}  // namespace dravik
