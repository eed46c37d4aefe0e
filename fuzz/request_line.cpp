// A request line as the serve loop reads it: decoding never crashes, a decoded
// request written back as JSON decodes to the same request, and a response
// line carrying any of its texts is one line of valid JSON without the
// characters that must be escaped.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "protocol/protocol.h"
#include "wire/json_document.h"
#include "wire/json_writer.h"

namespace {

using dravik::RequestLine;

std::string encode(const RequestLine& request) {
  dravik::JsonWriter out;
  out.beginObject();
  const auto text = [&](const char* name, const std::string& value) {
    out.key(name);
    out.string(value);
  };
  text("action", request.action);
  text("root", request.scan.root);
  out.key("force");
  out.boolean(request.rules.force);
  text("scanId", request.clean.scanId);
  if (request.clean.ids) {
    out.key("ids");
    out.beginArray();
    for (const std::string& id : *request.clean.ids) out.string(id);
    out.endArray();
  }
  text("app", request.suggest.app);
  text("id", request.suggest.id);
  text("osVersion", request.suggest.osVersion);
  text("folder", request.suggest.folder);
  if (request.suggest.bytes) {
    out.key("bytes");
    out.integer(*request.suggest.bytes);
  }
  out.endObject();
  return std::move(out.output());
}

bool same(const RequestLine& a, const RequestLine& b) {
  return a.action == b.action && a.scan.root == b.scan.root && a.rules.force == b.rules.force &&
         a.clean.scanId == b.clean.scanId && a.clean.ids == b.clean.ids &&
         a.suggest.app == b.suggest.app && a.suggest.id == b.suggest.id &&
         a.suggest.osVersion == b.suggest.osVersion && a.suggest.folder == b.suggest.folder &&
         a.suggest.bytes == b.suggest.bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const auto request = dravik::decodeRequestLine(line);
  if (!request) return 0;

  const std::string encoded = encode(*request);
  const auto again = dravik::decodeRequestLine(encoded);
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(same(*request, *again));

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
