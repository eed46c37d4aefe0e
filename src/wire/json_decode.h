#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "wire/json_document.h"

namespace dravik {

// The engine's one lenient way of reading JSON records: member names match a
// field exactly first, then ignoring case; unknown members are ignored; later
// occurrences win; null leaves text, flags and integers as they were.
// `assign` is called with the index of the matched field and the value's node.
Status decodeMembers(const JsonDocument& doc, uint32_t node,
                     std::initializer_list<std::string_view> fields,
                     const std::function<Status(size_t field, uint32_t value)>& assign);

Status decodeText(const JsonDocument& doc, uint32_t node, std::string& out);
Status decodeFlag(const JsonDocument& doc, uint32_t node, bool& out);
Status decodeInt64(const JsonDocument& doc, uint32_t node, int64_t& out);
// null makes the value absent again.
Status decodeOptionalInt64(const JsonDocument& doc, uint32_t node, std::optional<int64_t>& out);
Status decodeOptionalTextList(const JsonDocument& doc, uint32_t node,
                              std::optional<std::vector<std::string>>& out);
// Standard Base64 text with padding; null leaves the bytes as they were.
Status decodeBase64(const JsonDocument& doc, uint32_t node, std::string& out);

// Parses an integer literal that fits in signed 64 bits; no fraction or exponent.
std::optional<int64_t> parseInt64Literal(std::string_view text);

}  // namespace dravik
