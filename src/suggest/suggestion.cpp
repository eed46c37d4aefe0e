#include "suggest/suggestion.h"

#include "base/unicode.h"
#include "wire/json_writer.h"

namespace dravik {

bool validText(std::string_view value, size_t max) {
  if (value.empty()) return false;
  size_t units = 0;
  size_t pos = 0;
  while (pos < value.size()) {
    const char32_t rune = decodeRune(value, pos);
    if (isControl(rune)) return false;
    units += rune > 0xFFFF ? 2 : 1;
    if (units > max) return false;
  }
  return true;
}

std::string encodeSuggestion(const Suggestion& body) {
  JsonWriter out;
  out.beginObject();
  out.key("id");
  out.string(body.id);
  out.key("app");
  out.string(body.app);
  out.key("platform");
  out.string(body.platform);
  out.key("osVersion");
  out.string(body.osVersion);
  // The two travel together: a size means nothing without its folder.
  if (!body.folder.empty() && body.bytes) {
    out.key("folder");
    out.string(body.folder);
    out.key("bytes");
    out.integer(*body.bytes);
  }
  out.endObject();
  return std::move(out.output());
}

}  // namespace dravik
