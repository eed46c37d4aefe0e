#pragma once

// The protocol as the engine speaks it: request lines read into typed
// requests, results and progress written as answer lines. The members of
// every record are those of protocol/records_json.h.

#include <string>
#include <string_view>

#include "base/error.h"
#include "domain/records.h"
#include "protocol/records_json.h"

namespace dravik {

inline constexpr std::string_view invalidRequestLine =
    "{\"ok\":false,\"error\":\"invalid desktop request\"}\n";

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

}  // namespace dravik
