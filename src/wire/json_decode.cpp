#include "wire/json_decode.h"

#include <charconv>

#include "base/base64.h"
#include "base/unicode.h"

namespace dravik {
namespace {

std::unexpected<Error> typeError(const JsonNode& node, std::string_view want) {
  return fail(std::string("json: cannot read ") + jsonTypeName(node.type) + " as " +
              std::string(want));
}

}  // namespace

Status decodeMembers(const JsonDocument& doc, uint32_t id,
                     std::initializer_list<std::string_view> fields,
                     const std::function<Status(size_t, uint32_t)>& assign) {
  const JsonNode& node = doc.node(id);
  if (node.type == JsonType::null) return {};
  if (node.type != JsonType::object) return typeError(node, "object");
  Status status;
  doc.forEachChild(id, [&](uint32_t member) {
    if (!status) return;
    const std::string& name = doc.node(member).key;
    size_t match = fields.size();
    size_t index = 0;
    for (std::string_view field : fields) {
      if (field == name) {
        match = index;
        break;
      }
      ++index;
    }
    if (match == fields.size()) {
      index = 0;
      for (std::string_view field : fields) {
        if (equalFold(field, name)) {
          match = index;
          break;
        }
        ++index;
      }
    }
    if (match != fields.size()) status = assign(match, member);
  });
  return status;
}

Status decodeText(const JsonDocument& doc, uint32_t id, std::string& out) {
  const JsonNode& node = doc.node(id);
  if (node.type == JsonType::null) return {};
  if (node.type != JsonType::string) return typeError(node, "text");
  out = node.text;
  return {};
}

Status decodeFlag(const JsonDocument& doc, uint32_t id, bool& out) {
  const JsonNode& node = doc.node(id);
  if (node.type == JsonType::null) return {};
  if (node.type != JsonType::boolean) return typeError(node, "true or false");
  out = node.flag;
  return {};
}

std::optional<int64_t> parseInt64Literal(std::string_view text) {
  if (text.find_first_of(".eE") != std::string_view::npos) return std::nullopt;
  int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

Status decodeInt64(const JsonDocument& doc, uint32_t id, int64_t& out) {
  const JsonNode& node = doc.node(id);
  if (node.type == JsonType::null) return {};
  if (node.type != JsonType::number) return typeError(node, "integer");
  const auto value = parseInt64Literal(node.text);
  if (!value) return fail("json: number " + node.text + " is not a 64-bit integer");
  out = *value;
  return {};
}

Status decodeOptionalInt64(const JsonDocument& doc, uint32_t id, std::optional<int64_t>& out) {
  if (doc.node(id).type == JsonType::null) {
    out.reset();
    return {};
  }
  int64_t value = 0;
  TRY(decodeInt64(doc, id, value));
  out = value;
  return {};
}

Status decodeOptionalTextList(const JsonDocument& doc, uint32_t id,
                              std::optional<std::vector<std::string>>& out) {
  const JsonNode& node = doc.node(id);
  if (node.type == JsonType::null) {
    out.reset();
    return {};
  }
  if (node.type != JsonType::array) return typeError(node, "list of text");
  std::vector<std::string> list;
  Status status;
  doc.forEachChild(id, [&](uint32_t element) {
    if (!status) return;
    const JsonNode& item = doc.node(element);
    if (item.type != JsonType::string) {
      status = typeError(item, "text");
      return;
    }
    list.push_back(item.text);
  });
  TRY(status);
  out = std::move(list);
  return {};
}

Status decodeBase64(const JsonDocument& doc, uint32_t id, std::string& out) {
  std::string text;
  const JsonNode& node = doc.node(id);
  if (node.type == JsonType::null) return {};
  TRY(decodeText(doc, id, text));
  TRY_ASSIGN(out, base64Decode(text));
  return {};
}

}  // namespace dravik
