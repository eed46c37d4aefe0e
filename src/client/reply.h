#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "base/error.h"
#include "domain/records.h"
#include "wire/json_document.h"

namespace dravik::client {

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

// Reads one line of the engine's output, leniently as the engine reads its own
// input: member names in any letter case, unknown members ignored.
Result<EngineLine> readEngineLine(std::string_view line);

// The result record of a successful response.
Result<ScanResult> scanResultOf(const Response& response);
Result<CleanupResult> cleanupResultOf(const Response& response);

}  // namespace dravik::client
