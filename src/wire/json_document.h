#pragma once

// JSON text parsed into a flat document of nodes that every reader walks.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace dravik {

enum class JsonType : uint8_t { null, boolean, number, string, array, object };

// One value of a parsed document. Children are linked by index, so the whole
// document lives in one flat vector and is freed without recursion.
struct JsonNode {
  JsonType type = JsonType::null;
  bool flag = false;
  uint32_t first = 0;  // first child of an array or object; 0 when none
  uint32_t next = 0;   // next sibling; 0 when none
  std::string key;     // member name when the parent is an object
  std::string text;    // string value, or the number's literal text
};

// A JSON text read by RapidJSON's iterative SAX reader: deep nesting cannot
// overflow the stack, and invalid UTF-8 in strings becomes U+FFFD.
class JsonDocument {
 public:
  static constexpr int maxDepth = 10000;
  static Result<JsonDocument> parse(std::string_view text);

  static constexpr uint32_t rootId = 0;
  const JsonNode& node(uint32_t id) const { return nodes_[id]; }

  template <class F>
  void forEachChild(uint32_t id, F&& visit) const {
    for (uint32_t child = nodes_[id].first; child != 0; child = nodes_[child].next) visit(child);
  }

 private:
  friend class JsonDocumentBuilder;
  std::vector<JsonNode> nodes_;
};

const char* jsonTypeName(JsonType type);

}  // namespace dravik
