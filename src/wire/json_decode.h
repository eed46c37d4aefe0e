#pragma once

// The lenient reading of JSON records that the catalogue, the state files,
// the server replies and the protocol share: a field per member, and the
// readers of text, flags and integers.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/unicode.h"
#include "wire/json_document.h"

namespace dravik {

// One member of a JSON record: its name and where its value goes.
class JsonField {
 public:
  using Decode = std::function<Status(const JsonDocument& doc, uint32_t value)>;

  // Text, a flag, an integer, an optional integer or an optional list of text,
  // read as decodeText and its siblings below read them.
  JsonField(std::string_view name, std::string& destination);
  JsonField(std::string_view name, bool& destination);
  JsonField(std::string_view name, int64_t& destination);
  JsonField(std::string_view name, std::optional<int64_t>& destination);
  JsonField(std::string_view name, std::optional<std::vector<std::string>>& destination);
  // Any other value, read by `decode`.
  JsonField(std::string_view name, Decode decode);

  std::string_view name() const { return name_; }
  Status decode(const JsonDocument& doc, uint32_t value) const { return decode_(doc, value); }

 private:
  std::string_view name_;
  Decode decode_;
};

// The engine's one lenient way of reading JSON records: member names match a
// field exactly first, then ignoring case; unknown members are ignored; later
// occurrences win; null leaves text, flags and integers as they were.
Status decodeFields(const JsonDocument& doc, uint32_t id, std::span<const JsonField> fields);

// Which of `names` a member named `key` sets: the one written exactly so, else
// the first equal to it ignoring case; `names.size()` when none is.
template <class Names>
size_t matchMember(const Names& names, std::string_view key) {
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i] == key) return i;
  }
  for (size_t i = 0; i < names.size(); ++i) {
    if (equalFold(names[i], key)) return i;
  }
  return names.size();
}

// "json: cannot read string as integer".
Error jsonTypeError(const JsonNode& node, std::string_view want);

Status decodeText(const JsonDocument& doc, uint32_t id, std::string& out);
Status decodeFlag(const JsonDocument& doc, uint32_t id, bool& out);
Status decodeInt64(const JsonDocument& doc, uint32_t id, int64_t& out);
// null makes the value absent again.
Status decodeOptionalInt64(const JsonDocument& doc, uint32_t id, std::optional<int64_t>& out);
Status decodeOptionalTextList(const JsonDocument& doc, uint32_t id,
                              std::optional<std::vector<std::string>>& out);
// Standard Base64 text with padding; null leaves the bytes as they were.
Status decodeBase64(const JsonDocument& doc, uint32_t id, std::string& out);

// Parses an integer literal that fits in signed 64 bits; no fraction or exponent.
std::optional<int64_t> parseInt64Literal(std::string_view text);

}  // namespace dravik
