// The URL parser and the HTTP client's URL handling: no crash; a parsed URL
// printed and parsed again is the same URL; the update URL override only ever
// takes what the client accepts; a resolved redirect is a request URL.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/url.h"
#include "catalog/catalog_store.h"
#include "fuzz_check.h"
#include "platform/http.h"
#include "platform/http_exchange.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto url = dravik::parseUrl(text)) {
    const std::string printed = url->str();
    const auto again = dravik::parseUrl(printed);
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(again->str() == printed);
  }
  if (const auto chosen = dravik::rulesUrlOverride(text)) {
    FUZZ_CHECK(dravik::platform::isRequestUrl(*chosen));
    FUZZ_CHECK(chosen->starts_with("https://"));
  }
  // The first line is a base, the rest a redirect's Location.
  const size_t feed = text.find('\n');
  if (feed != std::string_view::npos) {
    const std::string_view base = text.substr(0, feed);
    if (dravik::platform::isRequestUrl(base)) {
      if (const auto next = dravik::platform::resolveUrl(base, text.substr(feed + 1))) {
        FUZZ_CHECK(dravik::platform::isRequestUrl(*next));
      }
    }
  }
  return 0;
}
