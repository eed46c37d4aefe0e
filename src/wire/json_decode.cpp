#include "wire/json_decode.h"

#include <charconv>

#include "base/base64.h"

namespace dravik {
namespace {

std::unexpected<Error> typeError(const JsonNode& node, std::string_view want) {
  return fail(jsonTypeError(node, want));
}

// The names of `fields`, as matchMember reads them.
struct FieldNames {
  std::span<const JsonField> fields;
  size_t size() const { return fields.size(); }
  std::string_view operator[](size_t i) const { return fields[i].name(); }
};

}  // namespace

Error jsonTypeError(const JsonNode& node, std::string_view want) {
  return Error(std::string("json: cannot read ") + jsonTypeName(node.type) + " as " +
               std::string(want));
}

JsonField::JsonField(std::string_view name, std::string& destination)
    : name_(name), decode_([&destination](const JsonDocument& doc, uint32_t value) {
        return decodeText(doc, value, destination);
      }) {}

JsonField::JsonField(std::string_view name, bool& destination)
    : name_(name), decode_([&destination](const JsonDocument& doc, uint32_t value) {
        return decodeFlag(doc, value, destination);
      }) {}

JsonField::JsonField(std::string_view name, int64_t& destination)
    : name_(name), decode_([&destination](const JsonDocument& doc, uint32_t value) {
        return decodeInt64(doc, value, destination);
      }) {}

JsonField::JsonField(std::string_view name, std::optional<int64_t>& destination)
    : name_(name), decode_([&destination](const JsonDocument& doc, uint32_t value) {
        return decodeOptionalInt64(doc, value, destination);
      }) {}

JsonField::JsonField(std::string_view name, std::optional<std::vector<std::string>>& destination)
    : name_(name), decode_([&destination](const JsonDocument& doc, uint32_t value) {
        return decodeOptionalTextList(doc, value, destination);
      }) {}

JsonField::JsonField(std::string_view name, Decode decode)
    : name_(name), decode_(std::move(decode)) {}

Status decodeFields(const JsonDocument& doc, uint32_t id, std::span<const JsonField> fields) {
  const JsonNode& node = doc.node(id);
  if (node.type == JsonType::null) return {};
  if (node.type != JsonType::object) return typeError(node, "object");
  Status status;
  doc.forEachChild(id, [&](uint32_t member) {
    if (!status) return;
    const size_t match = matchMember(FieldNames{fields}, doc.node(member).key);
    if (match < fields.size()) status = fields[match].decode(doc, member);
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
