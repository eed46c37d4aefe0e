/*
 * Builds the engine's requests, each one JSON object ended by a line feed.
 */
#include "client/requests.h"

#include "wire/json_writer.h"

namespace dravik::client {

std::string scanRequestLine(std::string_view root) {
  JsonWriter out;
  out.beginObject();
  out.key("action");
  out.string("scan");
  // An empty root is left out of the request rather than sent as an empty string.
  if (!root.empty()) {
    out.key("root");
    out.string(root);
  }
  out.key("progress");
  out.boolean(true);
  out.endObject();
  return out.output() + "\n";
}

std::string cleanRequestLine(std::string_view scanId, std::span<const std::string> ids) {
  JsonWriter out;
  out.beginObject();
  out.key("action");
  out.string("clean");
  out.key("scanId");
  out.string(scanId);
  out.key("ids");
  out.beginArray();
  // The ids keep the caller's order; none gives an empty array.
  for (const std::string& id : ids) out.string(id);
  out.endArray();
  out.key("progress");
  out.boolean(true);
  out.endObject();
  return out.output() + "\n";
}

}  // namespace dravik::client
