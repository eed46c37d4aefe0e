// The JSON layer as every reader meets it: the text RapidJSON is given, what
// becomes of invalid text and unpaired escapes, numbers of any size, and the
// nesting limit.
#include "wire/json_document.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "wire/json_record.h"

namespace dravik {
namespace {

// Members of the kinds a read line holds.
struct Line {
  std::string action;
  std::string app;
  std::optional<int64_t> bytes;
  std::optional<std::vector<std::string>> ids;
};

constexpr auto jsonMembers(JsonOf<Line>) {
  return std::tuple{jsonMember("action", &Line::action), jsonMember("app", &Line::app),
                    jsonMember("bytes", &Line::bytes), jsonMember("ids", &Line::ids)};
}

Result<Line> readLine(std::string_view text) {
  TRY_ASSIGN(const JsonDocument doc, JsonDocument::parse(text));
  Line line;
  TRY(decodeJsonRecord(doc, JsonDocument::rootId, line));
  return line;
}

TEST(JsonDocument, InvalidUtf8BecomesReplacementCharacter) {
  const auto read = readLine(
      "{\"app\":\"a\xff"
      "b\xc3\"}");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->app,
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD");
  const auto escaped = readLine(R"({"app":"\u00e9\ud83d\ude00"})");
  ASSERT_TRUE(escaped);
  EXPECT_EQ(escaped->app, "\xC3\xA9\xF0\x9F\x98\x80");
}

TEST(JsonDocument, UnpairedSurrogateEscapesBecomeReplacementCharacters) {
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    std::string text;  // the JSON string's content
    std::string app;
  };
  const std::vector<Case> cases = {
      {R"(\ud800)", fffd},
      {R"(\udc00)", fffd},
      {R"(\uDBFFx)", fffd + "x"},
      {R"(a\ud800\u0041)", "a" + fffd + "A"},
      {R"(\ud800\ud800\udc00)", fffd + "\xF0\x90\x80\x80"},
      {R"(\udc00\ud800)", fffd + fffd},
      {R"(\ud83d\ude00)", "\xF0\x9F\x98\x80"},
      {R"(\\ud800)", "\\ud800"},
      {R"(\"\ud800\")", "\"" + fffd + "\""},
  };
  for (const Case& c : cases) {
    const auto read = readLine(R"({"action":"rules","app":")" + c.text + R"("})");
    ASSERT_TRUE(read) << c.text << ": " << read.error().message();
    EXPECT_EQ(read->app, c.app) << c.text;
    EXPECT_EQ(read->action, "rules") << c.text;
  }
  // In member names too, and in members that nothing reads.
  const auto named = readLine(R"({"\ud800":"\udfff","action":"rules"})");
  ASSERT_TRUE(named) << named.error().message();
  EXPECT_EQ(named->action, "rules");
  // A broken escape is still refused.
  EXPECT_FALSE(readLine(R"({"app":"\ud800\u12"})"));
  EXPECT_FALSE(readLine(R"({"app":"\ud8"})"));
}

TEST(JsonDocument, NumbersOfAnySizeInMembersThatNothingReads) {
  const std::string digits400(400, '7');
  const std::vector<std::string> ignored = {
      "1e400",
      "-1e400",
      "1.5E+999",
      "0.1e309",
      "1e-400",
      digits400,
      "-" + digits400,
      digits400 + ".5e400",
      "[1e999,{\"a\":" + digits400 + "}]",
  };
  for (const std::string& value : ignored) {
    const auto read = readLine(R"({"extra":)" + value + R"(,"action":"rules","bytes":7})");
    ASSERT_TRUE(read) << value << ": " << read.error().message();
    EXPECT_EQ(read->action, "rules") << value;
    EXPECT_EQ(read->bytes, 7) << value;
  }
  // Where a member reads the number, it is judged by its literal.
  for (const std::string& value : {std::string("1e400"), digits400, std::string("1e2")}) {
    EXPECT_FALSE(readLine(R"({"bytes":)" + value + "}")) << value;
  }
  const auto large = readLine(R"({"bytes":-9223372036854775807,"x":1e999,"ids":["a"]})");
  ASSERT_TRUE(large);
  EXPECT_EQ(large->bytes, -9223372036854775807);
  // What is no number stays refused.
  for (const std::string value : {"01", "1.", "-", "1e", "+1", ".5", "1e+", "--1", "1.e5"}) {
    EXPECT_FALSE(readLine(R"({"extra":)" + value + "}")) << value;
  }
}

TEST(JsonDocument, NestingUpToTheLimitIsRead) {
  // Closed documents, so only the depth can refuse them: the object is one level.
  const auto nestedTo = [](int levels) {
    return "{\"x\":" + std::string(levels - 1, '[') + std::string(levels - 1, ']') + "}";
  };
  EXPECT_TRUE(readLine(nestedTo(10'000)));
  const auto deeper = readLine(nestedTo(10'001));
  ASSERT_FALSE(deeper);
  EXPECT_EQ(deeper.error().message(), "invalid JSON: nesting deeper than 10000 levels");
}

}  // namespace
}  // namespace dravik
