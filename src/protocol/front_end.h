#pragma once

// The protocol as a front end speaks it: requests written as request lines,
// the engine's lines read back into the same records the engine wrote them
// from (protocol/records_json.h).

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "base/error.h"
#include "domain/records.h"
#include "wire/json_document.h"

namespace dravik {

// The request line for `request`, line feed included. What is empty is left
// out, which the engine reads as absent.
std::string encodeRequest(const DesktopRequest& request);

// The line that ends a request: it alone has "ok".
struct Response {
  std::string line;  // as the engine wrote it, without its line feed
  bool ok = false;
  std::string error;
  JsonDocument document;
  uint32_t result = 0;  // the "result" member in `document`; 0 when there is none
};

// A line of the engine: the progress of a scan or a clean, or a response.
using EngineLine = std::variant<ScanProgress, CleanProgress, Response>;

// Reads one line of the engine's output, by the rules the engine reads its own
// input with: member names in any letter case, unknown members ignored. A
// failure names the member that could not be read.
Result<EngineLine> readEngineLine(std::string_view line);

// The result record of a successful response.
Result<ScanResult> scanResultOf(const Response& response);
Result<CleanupResult> cleanupResultOf(const Response& response);
Result<RulesStatus> rulesStatusOf(const Response& response);
Result<SuggestionReceipt> suggestionReceiptOf(const Response& response);
Result<KeepResult> keepResultOf(const Response& response);

}  // namespace dravik
