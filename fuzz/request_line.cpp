// A request line as the serve loop reads it: decoding never crashes, a decoded
// request written back by the same codec decodes to the same request, and a response
// line carrying any of its texts is one line of valid JSON without the
// characters that must be escaped.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "protocol/protocol.h"
#include "wire/json_document.h"
#include "wire/json_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const auto request = dravik::decodeRequestLine(line);
  if (!request) return 0;

  const std::string encoded = dravik::encodeJsonRecord(*request);
  const auto again = dravik::decodeRequestLine(encoded);
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(*again == *request);

  const std::string response = dravik::encodeResponse(std::unexpected(dravik::Error(
      request->action + request->scan.root + request->suggest.app + request->suggest.folder)));
  FUZZ_CHECK(!response.empty() && response.back() == '\n');
  const std::string_view body(response.data(), response.size() - 1);
  FUZZ_CHECK(body.find_first_of("\n\r<>&") == std::string_view::npos);
  FUZZ_CHECK(body.find("\xE2\x80\xA8") == std::string_view::npos);
  FUZZ_CHECK(body.find("\xE2\x80\xA9") == std::string_view::npos);
  FUZZ_CHECK(dravik::JsonDocument::parse(body).has_value());
  return 0;
}
