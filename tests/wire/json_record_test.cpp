#include "wire/json_record.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace dravik {
namespace {

using namespace std::chrono;

enum class Colour : uint8_t { red, green };

struct ColourName {
  Colour value;
  std::string_view name;
};

constexpr std::array<ColourName, 2> colourNames = {
    {{Colour::red, "red"}, {Colour::green, "green"}}};

constexpr const auto& jsonWords(JsonOf<Colour>) {
  return colourNames;
}

struct Tag {
  Colour colour = Colour::red;
  std::string label;

  bool operator==(const Tag&) const = default;
};

constexpr auto jsonMembers(JsonOf<Tag>) {
  return std::tuple{jsonMember("colour", &Tag::colour), jsonMember("label", &Tag::label)};
}

struct Extra {
  std::string note;
  int64_t weight = 0;

  bool operator==(const Extra&) const = default;
};

constexpr auto jsonMembers(JsonOf<Extra>) {
  return std::tuple{jsonMember("note", &Extra::note, Omit::whenEmpty),
                    jsonMember("weight", &Extra::weight, Omit::whenEmpty)};
}

// One member of every kind the codec knows.
struct Sample {
  std::string name;
  bool flag = false;
  int64_t count = 0;
  Colour colour = Colour::red;
  std::optional<TimePoint> when;
  std::vector<Tag> tags;
  std::map<std::string, std::vector<std::string>> byName;
  std::map<std::string, Tag> tagged;
  std::optional<int64_t> limit;
  std::optional<Tag> lead;
  Extra extra;  // inline
  int64_t spare = 0;

  bool operator==(const Sample&) const = default;
};

constexpr auto jsonMembers(JsonOf<Sample>) {
  return std::tuple{
      jsonMember("name", &Sample::name),
      jsonMember("flag", &Sample::flag),
      jsonMember("count", &Sample::count),
      jsonMember("colour", &Sample::colour),
      jsonMember("when", &Sample::when),
      jsonMember("tags", &Sample::tags),
      jsonMember("byName", &Sample::byName, Omit::whenEmpty),
      jsonMember("tagged", &Sample::tagged, Omit::whenEmpty),
      jsonMember("limit", &Sample::limit),
      jsonMember("lead", &Sample::lead),
      jsonInline(&Sample::extra),
      jsonMember("spare", &Sample::spare, Omit::whenEmpty),
  };
}

static_assert(json_record::listsEveryField<Sample>);
static_assert(json_record::listsEveryField<Tag>);

Result<Sample> read(const std::string& text) {
  TRY_ASSIGN(const JsonDocument doc, JsonDocument::parse(text));
  Sample sample;
  TRY(decodeJsonRecord(doc, JsonDocument::rootId, sample));
  return sample;
}

Sample full() {
  Sample sample;
  sample.name = "n<&>\u00e9";
  sample.flag = true;
  sample.count = -3;
  sample.colour = Colour::green;
  sample.when = sys_days(2024y / 2 / 29) + 23h + 5min + 7s + 120ms;
  sample.tags = {{Colour::green, "a"}, {Colour::red, ""}};
  sample.byName = {{"B", {"x"}}, {"a", {}}};
  sample.tagged = {{"t", {Colour::green, "g"}}};
  sample.limit = 0;
  sample.lead = Tag{Colour::green, "l"};
  sample.extra = {"e", 2};
  sample.spare = 9;
  return sample;
}

TEST(JsonRecord, WritesTheTableInOrderAndLeavesOutWhatIsEmptyOrAbsent) {
  EXPECT_EQ(
      encodeJsonRecord(full()),
      R"({"name":"n\u003c\u0026\u003e)"
      "\u00e9"
      R"(","flag":true,"count":-3,"colour":"green","when":"2024-02-29T23:05:07.12Z",)"
      R"("tags":[{"colour":"green","label":"a"},{"colour":"red","label":""}],)"
      R"("byName":{"B":["x"],"a":[]},"tagged":{"t":{"colour":"green","label":"g"}},"limit":0,"lead":{"colour":"green","label":"l"},)"
      R"("note":"e","weight":2,"spare":9})");
  EXPECT_EQ(encodeJsonRecord(Sample{}),
            R"({"name":"","flag":false,"count":0,"colour":"red","tags":[]})");
}

TEST(JsonRecord, WhatIsWrittenReadsBackWhole) {
  for (const Sample& sample : {full(), Sample{}}) {
    const std::string text = encodeJsonRecord(sample);
    const auto back = read(text);
    ASSERT_TRUE(back) << text << ": " << back.error().message();
    EXPECT_EQ(*back, sample) << text;
  }
}

// A pointer writes what it points to and a variant the alternative it holds;
// both leave the member out when they hold nothing.
TEST(JsonRecord, PointersAndVariantsWriteWhatTheyHold) {
  const Tag tag{Colour::green, "t"};
  JsonWriter out;
  writeJsonValue(out, &tag);
  EXPECT_EQ(out.output(), R"({"colour":"green","label":"t"})");
  EXPECT_TRUE(json_record::absent(static_cast<const Tag*>(nullptr)));
  EXPECT_TRUE(json_record::absent(std::variant<std::monostate, Tag>()));
  EXPECT_FALSE(json_record::absent(std::variant<std::monostate, Tag>(tag)));
  JsonWriter held;
  writeJsonValue(held, std::variant<std::monostate, Tag, int64_t>(int64_t{7}));
  EXPECT_EQ(held.output(), "7");
  // Only a member can be left out: in a list, what holds nothing is null.
  JsonWriter list;
  writeJsonValue(list, std::vector<std::optional<int64_t>>{1, std::nullopt});
  writeJsonValue(list, std::vector<std::variant<std::monostate, Tag>>{{}, tag});
  EXPECT_EQ(list.output(), R"([1,null],[null,{"colour":"green","label":"t"}])");
}

TEST(JsonRecord, ReadingIsLenientInOneFixedWay) {
  struct Row {
    std::string text;
    Sample expected;
  };
  const auto with = [](auto change) {
    Sample sample;
    change(sample);
    return sample;
  };
  const std::vector<Row> rows = {
      // Names in any letter case; the last occurrence wins, lists included.
      {R"({"NAME":"a","Count":2,"tags":[{"label":"x"}],"TAGS":[{"label":"y"}]})",
       with([](Sample& s) {
         s.name = "a";
         s.count = 2;
         s.tags = {{Colour::red, "y"}};
       })},
      // null leaves a value as it was and makes an optional one absent.
      {R"({"name":"a","name":null,"flag":true,"flag":null,"tags":null,"limit":4,"limit":null})",
       with([](Sample& s) {
         s.name = "a";
         s.flag = true;
       })},
      {R"({"lead":{"label":"l"},"LEAD":null,"when":null,"byName":null})", Sample{}},
      // Unknown members are ignored, whatever they hold.
      {R"({"other":[1,{"x":null}],"name_":"x","count":5})", with([](Sample& s) { s.count = 5; })},
      // A word or a time this reader does not know leaves the value as it was,
      // and leaves absent the optional record that holds it.
      {R"({"colour":"green","colour":"blue","when":"yesterday"})",
       with([](Sample& s) { s.colour = Colour::green; })},
      {R"({"lead":{"colour":"blue","label":"l"},"tags":[{"colour":"blue","label":"t"}]})",
       with([](Sample& s) {
         s.tags = {{Colour::red, "t"}};
       })},
      // An inline record's members are the record's own.
      {R"({"Note":"n","weight":3})", with([](Sample& s) {
         s.extra = {"n", 3};
       })},
      // Map keys are taken exactly as written; a later equal key replaces.
      {R"({"byName":{"a":["1"],"A":["2"],"a":["3"]}})", with([](Sample& s) {
         s.byName = {{"A", {"2"}}, {"a", {"3"}}};
       })},
      {R"({"tagged":{"t":{"label":"x"},"t":{"colour":"green"}}})", with([](Sample& s) {
         s.tagged = {{"t", {Colour::green, ""}}};
       })},
      {"null", Sample{}},
  };
  for (const Row& row : rows) {
    const auto sample = read(row.text);
    ASSERT_TRUE(sample) << row.text << ": " << sample.error().message();
    EXPECT_EQ(*sample, row.expected) << row.text << " read as " << encodeJsonRecord(*sample);
  }
}

// A value of the wrong kind refuses the whole record, and the message names
// the member, however deep.
TEST(JsonRecord, ARefusalNamesTheMember) {
  struct Row {
    std::string text;
    std::string message;
  };
  const std::vector<Row> rows = {
      {R"({"count":"5"})", "count: json: cannot read string as integer"},
      {R"({"count":1.5})", "count: json: number 1.5 is not a 64-bit integer"},
      {R"({"flag":1})", "flag: json: cannot read number as true or false"},
      {R"({"colour":3})", "colour: json: cannot read number as text"},
      {R"({"tags":[{"label":"a"},{"label":"b","colour":true}]})",
       "tags[1].colour: json: cannot read boolean as text"},
      {R"({"tags":[{},null]})", "tags[1]: json: cannot read null as a value"},
      {R"({"tags":{}})", "tags: json: cannot read object as list"},
      {R"({"byName":{"k":["a",7]}})", "byName.k[1]: json: cannot read number as text"},
      {R"({"byName":[]})", "byName: json: cannot read array as object"},
      {R"({"lead":[]})", "lead: json: cannot read array as object"},
      {R"({"weight":"w"})", "weight: json: cannot read string as integer"},
      {R"([])", "json: cannot read array as object"},
  };
  for (const Row& row : rows) {
    const auto sample = read(row.text);
    ASSERT_FALSE(sample) << row.text;
    EXPECT_EQ(sample.error().message(), row.message) << row.text;
  }
}

// Two members whose names differ only in case.
struct Cased {
  std::string lower;
  std::string upper;

  bool operator==(const Cased&) const = default;
};

constexpr auto jsonMembers(JsonOf<Cased>) {
  return std::tuple{jsonMember("key", &Cased::lower), jsonMember("KEY", &Cased::upper)};
}

// A name matches the member written exactly so first; only a name that none
// matches exactly goes to the first member equal to it ignoring case.
TEST(JsonRecord, ANameMatchesExactlyFirstThenIgnoringCase) {
  struct Row {
    std::string text;
    Cased expected;
  };
  const std::vector<Row> rows = {
      {R"({"KEY":"u","key":"l"})", {"l", "u"}},
      {R"({"Key":"a"})", {"a", ""}},
      {R"({"kEY":"a","KEY":"b"})", {"a", "b"}},
  };
  for (const Row& row : rows) {
    const auto doc = JsonDocument::parse(row.text);
    ASSERT_TRUE(doc);
    Cased read;
    ASSERT_TRUE(decodeJsonRecord(*doc, JsonDocument::rootId, read)) << row.text;
    EXPECT_EQ(read, row.expected) << row.text;
  }
}

}  // namespace
}  // namespace dravik
