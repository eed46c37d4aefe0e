#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "domain/records.h"
#include "wire/json_writer.h"

namespace dravik {

inline constexpr std::string_view invalidRequestLine =
    "{\"ok\":false,\"error\":\"invalid desktop request\"}\n";

// Every member a request line may carry, each read whatever the action, so a
// member of the wrong type refuses the line whichever action it names.
struct RequestLine {
  std::string action;
  bool progress = false;  // for "scan" and "clean"; read whatever the action
  ScanRequest scan;
  RulesRequest rules;
  CleanRequest clean;
  SuggestRequest suggest;
};

// Decodes one request line; any failure means the line is answered with
// invalidRequestLine.
Result<RequestLine> decodeRequestLine(std::string_view line);
// The request the line's action names, with that action's members.
DesktopRequest typedRequest(RequestLine line);
// decodeRequestLine and typedRequest in one.
Result<DesktopRequest> decodeRequest(std::string_view line);

// The whole response line, line feed included.
std::string encodeResponse(const Result<ActionResult>& outcome);
// A whole progress line, line feed included: one object whose only member is
// "progress", so that it never has the "ok" of a response.
std::string encodeProgress(const ScanProgress& progress);
std::string encodeProgress(const CleanProgress& progress);

void writeJson(JsonWriter& out, const Node& node);
void writeJson(JsonWriter& out, const ScanResult& result);
void writeJson(JsonWriter& out, const CleanupResult& result);
void writeJson(JsonWriter& out, const RulesStatus& status);
void writeJson(JsonWriter& out, const SuggestionReceipt& receipt);

}  // namespace dravik
