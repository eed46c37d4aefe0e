#pragma once

// A JSON record described once: a table of its members, each a name and the
// field that holds it, drives both writing the record and reading it back, so
// the two ends of an exchange cannot drift apart. A record names its table
// beside its type, found by argument-dependent lookup:
//
//   constexpr auto jsonMembers(JsonOf<Entry>) {
//     return std::tuple{jsonMember("name", &Entry::name),
//                       jsonMember("sharedBytes", &Entry::sharedBytes, Omit::whenEmpty)};
//   }
//
// Members are written in the table's order; reading takes them in any order,
// by the rules of decodeFields (json_decode.h): a name matches exactly first,
// then ignoring case; unknown members are ignored; the last occurrence wins;
// null leaves a value as it was and makes an optional one absent. The C++ type
// of a field says what its value is:
// - std::string: text; bool: true or false; int64_t: an integer;
// - an enumeration with `jsonWords(JsonOf<E>)`, a table of NamedValue: its word;
// - std::chrono::system_clock::time_point: RFC 3339 text in UTC;
// - a record with a table: an object; std::vector: a list (null is no element);
//   std::map<std::string, V>: an object keyed exactly by its keys;
// - std::optional: the value, or nothing when absent; a pointer (writing
//   only): what it points to, or nothing when null; std::variant (writing
//   only): the alternative it holds, nothing for std::monostate;
// - JsonValueRef (reading only): where the value lies, to be read later.
// A word or a time that a reader does not know (a newer writer's) leaves the
// value as it was, and leaves absent the optional value that holds it, since
// a record half understood would say something untrue.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/error.h"
#include "base/rfc3339.h"
#include "wire/json_decode.h"
#include "wire/json_document.h"
#include "wire/json_writer.h"

namespace dravik {

// The tag by which a type's table and words are found.
template <class T>
struct JsonOf {};

// When a member is left out of what is written. A reader takes an absent
// member as its zero value, so leaving a zero out changes nothing it reads.
enum class Omit : uint8_t {
  never,
  whenEmpty,  // 0, false, empty text, an empty list or object
};

// A member of `Record`, held in its field `field`.
template <class Record, class Field>
struct JsonMember {
  using Value = Field;
  std::string_view name;
  Field Record::*field;
  Omit omit = Omit::never;

  constexpr const Field& of(const Record& record) const { return record.*field; }
  constexpr Field& of(Record& record) const { return record.*field; }
};

template <class Record, class Field>
constexpr JsonMember<Record, Field> jsonMember(std::string_view name, Field Record::*field,
                                               Omit omit = Omit::never) {
  return {name, field, omit};
}

// The members of the record in `Record`'s field `inner`, written and read as
// members of `Record` itself.
template <class Record, class Inner>
struct JsonInline {
  Inner Record::*inner;
};

template <class Record, class Inner>
constexpr JsonInline<Record, Inner> jsonInline(Inner Record::*inner) {
  return {inner};
}

// Where a value lies in the document being read; 0 when the member is absent
// (no member is the document's root).
struct JsonValueRef {
  uint32_t id = 0;
};

// Where in the document a value being read stands, for the message of a
// failure: "items[3].entries[0].bytes".
class JsonWhere {
 public:
  JsonWhere() = default;
  JsonWhere member(std::string_view name) const { return JsonWhere(this, name, 0); }
  JsonWhere element(size_t index) const { return JsonWhere(this, {}, index); }
  // `cause`, after the place it happened when that is not the document itself.
  Error failure(const Error& cause) const;

 private:
  JsonWhere(const JsonWhere* parent, std::string_view name, size_t index)
      : parent_(parent), name_(name), index_(index) {}
  void append(std::string& out) const;

  const JsonWhere* parent_ = nullptr;
  std::string_view name_;  // empty for an element of a list
  size_t index_ = 0;
};

// What reading one document found that it did not know, so that an optional
// value can tell whether it was understood.
struct JsonReading {
  const JsonDocument& doc;
  int unknown = 0;  // words and times not understood so far
};

namespace json_record {

template <class T>
concept Record = requires {
  jsonMembers(JsonOf<T>{});
};

template <class T>
concept Words = std::is_enum_v<T> && requires {
  jsonWords(JsonOf<T>{});
};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};

template <class T>
struct IsMap : std::false_type {};
template <class T>
struct IsMap<std::map<std::string, T>> : std::true_type {};

template <class T>
struct IsVariant : std::false_type {};
template <class... T>
struct IsVariant<std::variant<T...>> : std::true_type {};

template <class>
inline constexpr bool unsupported = false;

template <class T>
struct ElementOf {
  using Type = typename T::value_type;
};
template <class T>
struct ElementOf<std::map<std::string, T>> {
  using Type = T;
};

// A member of a record held inline, seen as a member of the outer record.
template <class Record, class Inner, class Member>
struct InnerMember {
  using Value = typename Member::Value;
  std::string_view name;
  Omit omit;
  Inner Record::*inner;
  Member member;

  constexpr const Value& of(const Record& record) const { return member.of(record.*inner); }
  constexpr Value& of(Record& record) const { return member.of(record.*inner); }
};

template <class Record>
constexpr auto flatMembers();

template <class Record, class Member>
constexpr auto flatten(const Member& member) {
  return std::tuple{member};
}

template <class Record, class Inner>
constexpr auto flatten(const JsonInline<Record, Inner>& held) {
  return std::apply(
      [&](const auto&... member) {
        return std::tuple{InnerMember<Record, Inner, std::decay_t<decltype(member)>>{
            member.name, member.omit, held.inner, member}...};
      },
      flatMembers<Inner>());
}

// The table of `Record` with every inline record's members in its place.
template <class Record>
constexpr auto flatMembers() {
  return std::apply(
      [](const auto&... member) { return std::tuple_cat(flatten<Record>(member)...); },
      jsonMembers(JsonOf<Record>{}));
}

template <class Record>
inline constexpr auto members = flatMembers<Record>();

template <class Record>
inline constexpr auto memberNames = std::apply(
    [](const auto&... member) {
      return std::array<std::string_view, sizeof...(member)>{member.name...};
    },
    members<Record>);

// The size of a record's table as written, inline records counting once.
template <class Record>
constexpr size_t tableSize = std::tuple_size_v<decltype(jsonMembers(JsonOf<Record>{}))>;

// Converts to any field, to count the fields of an aggregate. Only named in
// unevaluated code; defined so that a field of a type without linkage counts too.
struct AnyField {
  template <class T>
  operator T() const {  // NOLINT(google-explicit-constructor): converts to every field
    return T{};
  }
};

// How many fields the aggregate `T` has, so that a table can be held to
// naming every one.
template <class T, class... Fields>
consteval size_t fieldCount() {
  if constexpr (requires { T{Fields{}..., AnyField{}}; }) {
    return fieldCount<T, Fields..., AnyField>();
  } else {
    return sizeof...(Fields);
  }
}

// True when the table of `Record` names all its fields but `Unlisted`.
template <class Record, size_t Unlisted = 0>
constexpr bool listsEveryField = fieldCount<Record>() == tableSize<Record> + Unlisted;

template <Words E>
constexpr std::string_view wordOf(E value) {
  for (const auto& entry : jsonWords(JsonOf<E>{})) {
    if (entry.value == value) return entry.name;
  }
  return {};
}

// A value a member leaves out whatever its Omit says.
template <class T>
bool absent(const T& value) {
  if constexpr (std::is_same_v<T, std::monostate>) {
    return true;
  } else if constexpr (IsOptional<T>::value) {
    return !value.has_value();
  } else if constexpr (std::is_pointer_v<T>) {
    return value == nullptr || absent(*value);
  } else if constexpr (IsVariant<T>::value) {
    return std::visit([](const auto& held) { return absent(held); }, value);
  } else {
    return false;
  }
}

// Only what Omit::whenEmpty may leave out.
template <class T>
bool emptyValue(const T& value) {
  if constexpr (std::is_same_v<T, int64_t> || std::is_same_v<T, bool>) {
    return !value;
  } else if constexpr (std::is_same_v<T, std::string> || IsVector<T>::value || IsMap<T>::value) {
    return value.empty();
  } else {
    static_assert(unsupported<T>, "Omit::whenEmpty on a value that has no empty form");
    return false;
  }
}

}  // namespace json_record

template <class T>
void writeJsonValue(JsonWriter& out, const T& value);

namespace json_record {

// Letters, digits and underscores: a name JSON writes as it is.
constexpr bool plainName(std::string_view name) {
  for (const char c : name) {
    const bool plain =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!plain) return false;
  }
  return !name.empty();
}

template <class Record, size_t I>
void writeMember(JsonWriter& out, const Record& record) {
  constexpr const auto& member = std::get<I>(members<Record>);
  static_assert(plainName(member.name), "a member name of letters, digits and underscores");
  const auto& value = member.of(record);
  if (absent(value)) return;
  if constexpr (member.omit == Omit::whenEmpty) {
    if (emptyValue(value)) return;
  }
  out.plainKey(member.name);
  writeJsonValue(out, value);
}

template <class Record>
constexpr size_t memberCount = std::tuple_size_v<std::decay_t<decltype(members<Record>)>>;

}  // namespace json_record

template <class Record>
requires json_record::Record<Record>
void writeJsonRecord(JsonWriter& out, const Record& record) {
  out.beginObject();
  [&]<size_t... I>(std::index_sequence<I...>) {
    (json_record::writeMember<Record, I>(out, record), ...);
  }
  (std::make_index_sequence<json_record::memberCount<Record>>());
  out.endObject();
}

template <class T>
void writeJsonValue(JsonWriter& out, const T& value) {
  using namespace json_record;
  if constexpr (std::is_same_v<T, std::string>) {
    out.string(value);
  } else if constexpr (std::is_same_v<T, bool>) {
    out.boolean(value);
  } else if constexpr (std::is_same_v<T, int64_t>) {
    out.integer(value);
  } else if constexpr (Words<T>) {
    out.string(wordOf(value));
  } else if constexpr (std::is_same_v<T, TimePoint>) {
    out.string(formatRfc3339(value, 0));
  } else if constexpr (Record<T>) {
    writeJsonRecord(out, value);
  } else if constexpr (IsVector<T>::value) {
    out.beginArray();
    for (const auto& element : value) writeJsonValue(out, element);
    out.endArray();
  } else if constexpr (IsMap<T>::value) {
    out.beginObject();
    for (const auto& [key, element] : value) {
      out.key(key);
      writeJsonValue(out, element);
    }
    out.endObject();
  } else if constexpr (IsOptional<T>::value || std::is_pointer_v<T>) {
    // A member leaves an absent value out; an element of a list is null.
    if (absent(value)) {
      out.null();
    } else {
      writeJsonValue(out, *value);
    }
  } else if constexpr (std::is_same_v<T, std::monostate>) {
    out.null();
  } else if constexpr (IsVariant<T>::value) {
    std::visit([&](const auto& held) { writeJsonValue(out, held); }, value);
  } else {
    static_assert(unsupported<T>, "no JSON form for this type");
  }
}

// The record as one compact JSON object.
template <class Record>
std::string encodeJsonRecord(const Record& record) {
  JsonWriter out;
  writeJsonRecord(out, record);
  return std::move(out.output());
}

template <class T>
Status readJsonValue(JsonReading& in, uint32_t id, T& out, const JsonWhere& where);

template <class Record>
requires json_record::Record<Record> Status readJsonRecord(JsonReading& in, uint32_t id,
                                                           Record& out, const JsonWhere& where) {
  const JsonNode& node = in.doc.node(id);
  if (node.type == JsonType::null) return {};
  if (node.type != JsonType::object) return fail(where.failure(jsonTypeError(node, "object")));
  constexpr const auto& names = json_record::memberNames<Record>;
  Status status;
  in.doc.forEachChild(id, [&](uint32_t member) {
    if (!status) return;
    const size_t index = matchMember(names, in.doc.node(member).key);
    if (index == names.size()) return;
    [&]<size_t... I>(std::index_sequence<I...>) {
      const auto read = [&](const auto& one) {
        status = readJsonValue(in, member, one.of(out), where.member(one.name));
      };
      ((index == I ? read(std::get<I>(json_record::members<Record>)) : void()), ...);
    }
    (std::make_index_sequence<names.size()>());
  });
  return status;
}

template <class T>
Status readJsonValue(JsonReading& in, uint32_t id, T& out, const JsonWhere& where) {
  using namespace json_record;
  const JsonNode& node = in.doc.node(id);
  const auto leaf = [&](Status read) -> Status {
    if (!read) return fail(where.failure(read.error()));
    return {};
  };
  if constexpr (std::is_same_v<T, std::string>) {
    return leaf(decodeText(in.doc, id, out));
  } else if constexpr (std::is_same_v<T, bool>) {
    return leaf(decodeFlag(in.doc, id, out));
  } else if constexpr (std::is_same_v<T, int64_t>) {
    return leaf(decodeInt64(in.doc, id, out));
  } else if constexpr (Words<T> || std::is_same_v<T, TimePoint>) {
    if (node.type == JsonType::null) return {};
    std::string text;
    TRY(leaf(decodeText(in.doc, id, text)));
    if constexpr (Words<T>) {
      for (const auto& entry : jsonWords(JsonOf<T>{})) {
        if (entry.name == text) {
          out = entry.value;
          return {};
        }
      }
    } else if (auto when = parseRfc3339(text)) {
      out = *when;
      return {};
    }
    ++in.unknown;
    return {};
  } else if constexpr (Record<T>) {
    return readJsonRecord(in, id, out, where);
  } else if constexpr (IsVector<T>::value || IsMap<T>::value) {
    if (node.type == JsonType::null) return {};
    const JsonType container = IsVector<T>::value ? JsonType::array : JsonType::object;
    if (node.type != container) {
      return fail(where.failure(jsonTypeError(node, IsVector<T>::value ? "list" : "object")));
    }
    T read;
    Status status;
    size_t index = 0;
    in.doc.forEachChild(id, [&](uint32_t element) {
      if (!status) return;
      const JsonNode& held = in.doc.node(element);
      const JsonWhere at = IsVector<T>::value ? where.element(index++) : where.member(held.key);
      // A list or a map holds values; null is none of them.
      if (held.type == JsonType::null) {
        status = fail(at.failure(jsonTypeError(held, "a value")));
        return;
      }
      typename ElementOf<T>::Type* value = nullptr;
      if constexpr (IsVector<T>::value) {
        value = &read.emplace_back();
      } else {
        value = &(read[held.key] = {});  // a later equal key replaces the value
      }
      status = readJsonValue(in, element, *value, at);
    });
    TRY(status);
    out = std::move(read);
    return {};
  } else if constexpr (IsOptional<T>::value) {
    if (node.type == JsonType::null) {
      out.reset();
      return {};
    }
    typename T::value_type value{};
    const int unknownBefore = in.unknown;
    TRY(readJsonValue(in, id, value, where));
    if (in.unknown == unknownBefore) out = std::move(value);
    return {};
  } else if constexpr (std::is_same_v<T, JsonValueRef>) {
    out.id = id;
    return {};
  } else {
    static_assert(unsupported<T>, "no JSON form for this type");
    return {};
  }
}

// Reads the record from the value `id` of `doc`.
template <class Record>
Status decodeJsonRecord(const JsonDocument& doc, uint32_t id, Record& out) {
  JsonReading in{doc};
  return readJsonRecord(in, id, out, JsonWhere());
}

}  // namespace dravik
