// Validation of a suggestion before anything is sent.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "protocol/protocol.h"
#include "suggest/suggestion.h"
#include "support/temp_dir.h"

namespace dravik {
namespace {

constexpr const char* badApp = "enter an app name before sending the request";
constexpr const char* badFolder =
    "the folder cannot be attached; you can send the app name by itself";
constexpr const char* goodId = "0b6f1c0e-7d1a-4c3e-9f2b-5a6d7e8f9a0b";

#ifdef _WIN32
constexpr char sep = '\\';
#else
constexpr char sep = '/';
#endif

// "/" in a row's path stands for the native separator.
std::string native(std::string path) {
  for (char& c : path) {
    if (c == '/') c = sep;
  }
  return path;
}

std::string repeat(std::string_view unit, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) out += unit;
  return out;
}

SuggestRequest goodRequest() {
  SuggestRequest request;
  request.id = goodId;
  request.app = "Tool";
  request.osVersion = "Windows 11 23H2";
  return request;
}

class MakeSuggestionTest : public ::testing::Test {
 protected:
  void SetUp() override { folders_.home = home_.str(); }

  // The home folder followed by `rest`, "/" standing for the native separator.
  std::string inHome(const std::string& rest) const { return home_.str() + native("/" + rest); }

  test::TempDir home_;
  PlatformPaths folders_{nativePlatform()};
};

// What makeSuggestion gives: the error, or the members it fills from the request.
struct Outcome {
  std::string error;
  std::string app{};
  std::string folder{};
  std::optional<int64_t> bytes{};
};

Outcome outcomeOf(const Result<Suggestion>& made) {
  if (!made) return {made.error().message(), "", "", std::nullopt};
  return {"", made->app, made->folder, made->bytes};
}

void expectOutcome(const Outcome& got, const Outcome& want) {
  EXPECT_EQ(got.error, want.error);
  if (!want.error.empty()) return;
  EXPECT_EQ(got.app, want.app);
  EXPECT_EQ(got.folder, want.folder);
  EXPECT_EQ(got.bytes, want.bytes);
}

TEST_F(MakeSuggestionTest, IdAppAndVersionAreChecked) {
  struct Case {
    std::string name;
    std::function<void(SuggestRequest&)> change;
    Outcome want;
  };
  const Outcome passes{"", "Tool", "", std::nullopt};
  const Outcome refused{badApp};
  const std::string emoji = "\xF0\x9F\x98\x80";  // U+1F600, two UTF-16 units
  const std::vector<Case> cases = {
      {"good request", [](SuggestRequest&) {}, passes},
      {"id in upper case", [](SuggestRequest& r) { r.id = "0B6F1C0E-7D1A-4C3E-9F2B-5A6D7E8F9A0B"; },
       refused},
      {"id with spaces around", [](SuggestRequest& r) { r.id = std::string(" ") + goodId + " "; },
       refused},
      {"id with a final line feed", [](SuggestRequest& r) { r.id = std::string(goodId) + "\n"; },
       refused},
      {"id of version 1", [](SuggestRequest& r) { r.id = "0b6f1c0e-7d1a-1c3e-9f2b-5a6d7e8f9a0b"; },
       refused},
      {"id of another variant",
       [](SuggestRequest& r) { r.id = "0b6f1c0e-7d1a-4c3e-cf2b-5a6d7e8f9a0b"; }, refused},
      {"id without hyphens", [](SuggestRequest& r) { r.id = "0b6f1c0e7d1a4c3e9f2b5a6d7e8f9a0b"; },
       refused},
      {"id missing", [](SuggestRequest& r) { r.id.clear(); }, refused},
      {"app of spaces", [](SuggestRequest& r) { r.app = "   "; }, refused},
      {"app with an inner tab", [](SuggestRequest& r) { r.app = "To\tol"; }, refused},
      {"app with an inner line feed", [](SuggestRequest& r) { r.app = "To\nol"; }, refused},
      {"app with tabs and line feeds at its ends",
       [](SuggestRequest& r) { r.app = "\t\n Tool\t\n"; }, passes},
      {"app with Unicode spaces at its ends",
       [](SuggestRequest& r) { r.app = "\xE3\x80\x80Tool\xC2\xA0"; }, passes},
      {"app with a C1 control", [](SuggestRequest& r) { r.app = "To\xC2\x85ol"; }, refused},
      {"app with a zero-width space",
       [](SuggestRequest& r) { r.app = "To\xE2\x80\x8Bol"; },
       {"", "To\xE2\x80\x8Bol"}},
      {"app of 120 letters",
       [](SuggestRequest& r) { r.app = std::string(120, 'a'); },
       {"", std::string(120, 'a')}},
      {"app of 121 letters", [](SuggestRequest& r) { r.app = std::string(121, 'a'); }, refused},
      {"app of 60 characters outside the basic plane",
       [&](SuggestRequest& r) { r.app = repeat(emoji, 60); },
       {"", repeat(emoji, 60)}},
      {"app of 61 characters outside the basic plane",
       [&](SuggestRequest& r) { r.app = repeat(emoji, 61); }, refused},
      {"app of 120 invalid bytes",
       [](SuggestRequest& r) { r.app = std::string(120, '\xFF'); },
       {"", std::string(120, '\xFF')}},
      {"app of 121 invalid bytes", [](SuggestRequest& r) { r.app = std::string(121, '\xFF'); },
       refused},
      {"version missing", [](SuggestRequest& r) { r.osVersion = " "; }, refused},
      {"version of 40 characters", [](SuggestRequest& r) { r.osVersion = std::string(40, 'v'); },
       passes},
      {"version of 41 characters", [](SuggestRequest& r) { r.osVersion = std::string(41, 'v'); },
       refused},
      {"bad app and bad folder",
       [](SuggestRequest& r) {
         r.app = "";
         r.folder = "relative";
       },
       refused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SuggestRequest request = goodRequest();
    c.change(request);
    expectOutcome(outcomeOf(makeSuggestion(request, folders_)), c.want);
  }
}

TEST_F(MakeSuggestionTest, OnlyKnownPlatformsSend) {
  struct Case {
    Platform platform;
    std::string sent;  // the word sent, or "" when refused
  };
  // Past the last known platform: a value no platform has.
  const Platform unknown = static_cast<Platform>(platformNames.size());
  const std::vector<Case> cases = {
      {Platform::windows, "windows"}, {Platform::gnuLinux, "linux"}, {unknown, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sent);
    PlatformPaths folders(c.platform);
    folders.home = folders_.home;
    const auto made = makeSuggestion(goodRequest(), folders);
    if (!c.sent.empty()) {
      ASSERT_TRUE(made) << made.error().message();
      EXPECT_EQ(made->platform, c.sent);
    } else {
      ASSERT_FALSE(made);
      EXPECT_EQ(made.error().message(), badApp);
    }
  }
}

TEST_F(MakeSuggestionTest, FolderAndSizeAreChecked) {
  struct Case {
    std::string name;
    std::optional<std::string> folder;  // relative to home; nullopt: none given
    std::optional<int64_t> bytes;
    Outcome want;
  };
  constexpr int64_t maxBytes = 9'007'199'254'740'991;  // 2^53 - 1
  const std::string folder = "AppData/Local/X";
  const Outcome refused{badFolder};
  const std::vector<Case> cases = {
      {"neither", std::nullopt, std::nullopt, {"", "Tool"}},
      {"folder without bytes", folder, std::nullopt, refused},
      {"bytes without folder", std::nullopt, 5, refused},
      {"bytes -1", folder, -1, refused},
      {"bytes 0", folder, 0, {"", "Tool", "~/AppData/Local/X", 0}},
      {"bytes 2^53-1", folder, maxBytes, {"", "Tool", "~/AppData/Local/X", maxBytes}},
      {"bytes 2^53", folder, maxBytes + 1, refused},
      {"the home folder itself", "", 1, refused},
      {"the home folder with a final separator", "/", 1, refused},
      {"inside home with .. that stays inside",
       "AppData/Roaming/../Local/X",
       7,
       {"", "Tool", "~/AppData/Local/X", 7}},
      {"inside home with . and doubled separators",
       "AppData//./Local/X/",
       7,
       {"", "Tool", "~/AppData/Local/X", 7}},
      {"leaving home through ..", "../elsewhere/X", 7, refused},
      {"below .ssh", ".ssh/agent", 7, refused},
      {"below .Git in any case", "work/.Git/objects", 7, refused},
      {"a name that is not portable", "AppData/Local/con", 7, refused},
      {"512 units with the tilde",
       std::string(255, 'a') + "/" + std::string(254, 'b'),
       7,
       {"", "Tool", "~/" + std::string(255, 'a') + "/" + std::string(254, 'b'), 7}},
      {"513 units with the tilde", std::string(255, 'a') + "/" + std::string(255, 'b'), 7, refused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SuggestRequest request = goodRequest();
    if (c.folder) request.folder = c.folder->empty() ? home_.str() : inHome(*c.folder);
    request.bytes = c.bytes;
    expectOutcome(outcomeOf(makeSuggestion(request, folders_)), c.want);
  }
}

TEST_F(MakeSuggestionTest, FoldersNotNamedUnderHomeAreRefused) {
  struct Case {
    std::string name;
    std::string folder;
  };
  const std::string parent = home_.path().parent_path().string();
  const std::vector<Case> cases = {
      {"a relative folder", native("AppData/Local/X")},
      {"a sibling of home", parent + native("/other/X")},
      {"a folder whose name extends home's", home_.str() + "x" + native("/X")},
      {"the parent of home", parent},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SuggestRequest request = goodRequest();
    request.folder = c.folder;
    request.bytes = 1;
    expectOutcome(outcomeOf(makeSuggestion(request, folders_)), {badFolder});
  }
}

// The folder is read in the path style of the engine's platform. Both styles
// run on every host: the check is lexical, so the homes need not exist.
TEST(MakeSuggestionStyle, FolderIsReadInThePlatformsPathStyle) {
  struct Case {
    std::string folder;   // "H" stands for the home folder, "U" for it in upper case
    std::string windows;  // the folder sent, or "" when refused
    std::string posix;
  };
  const std::vector<Case> cases = {
      {"H\\AppData\\Roaming\\..\\Local\\X", "~/AppData/Local/X", ""},
      {"H/.local/share/../state/X", "~/.local/state/X", "~/.local/state/X"},
      {"H//x/./y/", "~/x/y", "~/x/y"},
      {"H/Local\\X", "~/Local/X", ""},
      {"U/Local/X", "~/Local/X", ""},
      {"H", "", ""},
      {"H/", "", ""},
      {"H/../Bob/X", "", ""},
      {"H/.SSH/config", "", ""},
      {"Local/X", "", ""},
  };
  struct Style {
    Platform platform;
    std::string home;
  };
  const std::vector<Style> styles = {{Platform::windows, "C:\\Users\\Ann"},
                                     {Platform::gnuLinux, "/home/ann"}};
  for (const Style& style : styles) {
    PlatformPaths folders(style.platform);
    folders.home = style.home;
    std::string upperHome = style.home;
    for (char& c : upperHome) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const Case& c : cases) {
      std::string folder = c.folder;
      if (folder.starts_with('H')) folder.replace(0, 1, style.home);
      if (folder.starts_with('U')) folder.replace(0, 1, upperHome);
      SCOPED_TRACE(std::string(platformName(style.platform)) + " " + folder);
      SuggestRequest request = goodRequest();
      request.folder = folder;
      request.bytes = 3;
      const std::string& sent = style.platform == Platform::windows ? c.windows : c.posix;
      const Outcome want = sent.empty() ? Outcome{badFolder} : Outcome{"", "Tool", sent, 3};
      expectOutcome(outcomeOf(makeSuggestion(request, folders)), want);
    }
  }
}

TEST_F(MakeSuggestionTest, HandleSendsOnlyTheExactAction) {
  struct Case {
    std::string action;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"suggest", badApp},
      {"Suggest", "unknown desktop operation"},
      {"suggest ", "unknown desktop operation"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    // The app is missing, so the request is refused before anything is sent.
    const auto request = decodeRequest(R"({"action":")" + c.action + R"(","id":")" + goodId +
                                       R"(","app":"","osVersion":"Windows 11 23H2"})");
    ASSERT_TRUE(request.has_value()) << request.error().message();
    Engine engine(folders_, std::make_unique<CatalogStore>(), nullptr);
    Context ctx;
    const auto handled = engine.handle(ctx, *request);
    ASSERT_FALSE(handled);
    EXPECT_EQ(handled.error().message(), c.error);
  }
}

TEST(EncodeSuggestion, MembersInOrderWithTheWireEscapesAndNoLineFeed) {
  struct Case {
    std::string name;
    Suggestion body;
    std::string json;
  };
  const std::vector<Case> cases = {
      {"without folder",
       {goodId, "Tool <beta> & co", "windows", "11 \xE2\x80\xA8 23H2", "", std::nullopt},
       std::string("{\"id\":\"") + goodId +
           "\",\"app\":\"Tool \\u003cbeta\\u003e \\u0026 co\",\"platform\":\"windows\","
           "\"osVersion\":\"11 \\u2028 23H2\"}"},
      {"with folder and zero bytes",
       {goodId, "Caf\xC3\xA9", "linux", "6.1", "~/.cache/\"x\"", 0},
       std::string("{\"id\":\"") + goodId +
           "\",\"app\":\"Caf\xC3\xA9\",\"platform\":\"linux\",\"osVersion\":\"6.1\","
           "\"folder\":\"~/.cache/\\\"x\\\"\",\"bytes\":0}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(encodeSuggestion(c.body), c.json);
  }
}

}  // namespace
}  // namespace dravik
