#include "catalog/catalog_file.h"

#include <gtest/gtest.h>

#include <string>

namespace dravik {
namespace {

std::string rule(const std::string& id,
                 const std::string& desktop = R"({"windows":[{"root":"home","path":"x"}]})",
                 const std::string& title = "T", const std::string& category = "packages",
                 const std::string& safety = "safe") {
  return R"({"id":")" + id + R"(","title":")" + title + R"(","category":")" + category +
         R"(","safety":")" + safety + R"(","desktop":)" + desktop + "}";
}

std::string doc(const std::string& locations, const std::string& extra = "") {
  return R"({"schema":1,"version":1,"locations":[)" + locations + "]" + extra + "}";
}

std::string paths(const std::string& platform, int count) {
  std::string list;
  for (int i = 0; i < count; ++i) {
    list +=
        std::string(i > 0 ? "," : "") + R"({"root":"home","path":"p)" + std::to_string(i) + R"("})";
  }
  return R"({")" + platform + R"(":[)" + list + "]}";
}

// The refusal expected from parseCatalog: empty accepts, "json" is any
// decoding failure, anything else the exact message.
struct Case {
  std::string name;
  std::string data;
  std::string refusal;
};

TEST(ParseCatalog, AcceptsAndRefusesWholeDocuments) {
  const std::string valid = doc(rule("a"));
  const std::string unsupported = "unsupported catalogue schema or version";
  const std::vector<Case> cases = {
      {"exactly the size limit", valid + std::string(2'000'000 - valid.size(), ' '), ""},
      {"one byte over the limit", valid + std::string(2'000'001 - valid.size(), ' '),
       "catalogue exceeds its size limit"},
      {"no rules", doc(""), ""},
      {"no locations", R"({"schema":1,"version":1})", unsupported},
      {"null locations", R"({"schema":1,"version":1,"locations":null})", unsupported},
      {"locations made null again", doc("", R"(,"Locations":null)"), unsupported},
      {"JSON null", "null", unsupported},
      {"version 0", R"({"schema":1,"version":0,"locations":[]})", unsupported},
      {"negative version", R"({"schema":1,"version":-3,"locations":[]})", unsupported},
      {"schema 2", R"({"schema":2,"version":1,"locations":[]})", unsupported},
      {"no schema", R"({"version":1,"locations":[]})", unsupported},
      {"schema 1.0", R"({"schema":1.0,"version":1,"locations":[]})", "json"},
      {"version as text", R"({"schema":1,"version":"1","locations":[]})", "json"},
      {"version beyond 64 bits", R"({"schema":1,"version":9223372036854775808,"locations":[]})",
       "json"},
      {"locations as object", R"({"schema":1,"version":1,"locations":{}})", "json"},
      {"rule not an object", doc("3"), "json"},
      {"detectOnly as text",
       doc(rule("a", R"({"windows":[{"root":"home","path":"x","detectOnly":"yes"}]})")), "json"},
      {"array document", "[]", "json"},
      {"trailing data", valid + " {}", "json"},
      {"member names in other letter case",
       R"({"SCHEMA":1,"Version":1,"LOCATIONS":[{"ID":"a","Title":"T","CATEGORY":"ai",)"
       R"("Safety":"review","Desktop":{"windows":[{"ROOT":"home","Path":"x"}]}}],"extra":[1]})",
       ""},
      {"rule without desktop is not checked", doc(R"({"id":"Bad_ID","category":"nope"})"), ""},
      {"rule with empty desktop is not checked", doc(rule("Bad_ID", "{}", " ", "x", "y")), ""},
      {"rule with null desktop is not checked", doc(rule("-", "null")), ""},
      {"null rule", doc("null"), ""},
      {"duplicate across lists", doc(rule("dup"), R"(,"desktopLocations":[)" + rule("dup") + "]"),
       R"(invalid desktop rule "dup")"},
      {"duplicate in one list", doc(rule("dup") + "," + rule("dup")),
       R"(invalid desktop rule "dup")"},
      {"duplicate without paths",
       doc(rule("dup"), R"(,"desktopLocations":[)" + rule("dup", "{}") + "]"), ""},
      {"80-character id", doc(rule(std::string(80, 'a'))), ""},
      {"81-character id", doc(rule(std::string(81, 'a'))),
       "invalid desktop rule \"" + std::string(81, 'a') + "\""},
      {"id of digits and hyphens", doc(rule("7-zip-")), ""},
      {"id starting with a hyphen", doc(rule("-a")), R"(invalid desktop rule "-a")"},
      {"upper-case id", doc(rule("Npm")), R"(invalid desktop rule "Npm")"},
      {"underscore in id", doc(rule("a_b")), R"(invalid desktop rule "a_b")"},
      {"trailing line break in id", doc(rule("abc\\n")), R"(invalid desktop rule "abc\n")"},
      {"empty id", doc(rule("")), R"(invalid desktop rule "")"},
      {"id with a quote", doc(rule("a\\\"b")), R"(invalid desktop rule "a\"b")"},
      {"blank title", doc(rule("a", paths("windows", 1), "  \\t\\u00a0")),
       R"(invalid desktop rule "a")"},
      {"unknown category", doc(rule("a", paths("windows", 1), "T", "Packages")),
       R"(invalid desktop rule "a")"},
      {"safety Safe", doc(rule("a", paths("windows", 1), "T", "ai", "Safe")),
       R"(invalid desktop rule "a")"},
      {"no safety", doc(rule("a", paths("windows", 1), "T", "ai", "")),
       R"(invalid desktop rule "a")"},
      {"no windows paths", doc(rule("a", paths("windows", 0))),
       R"(invalid number of windows paths for "a")"},
      {"null windows paths", doc(rule("a", R"({"windows":null})")),
       R"(invalid number of windows paths for "a")"},
      {"100 paths", doc(rule("a", paths("windows", 100))), ""},
      {"101 paths", doc(rule("a", paths("linux", 101))),
       R"(invalid number of linux paths for "a")"},
      {"platform in capitals", doc(rule("a", paths("Windows", 1))),
       R"(invalid Windows path for "a")"},
      {"unknown platform", doc(rule("a", paths("macos", 1))), R"(invalid macos path for "a")"},
      {"roamingAppData on windows",
       doc(rule("a", R"({"windows":[{"root":"roamingAppData","path":"x"}]})")), ""},
      {"roamingAppData on linux",
       doc(rule("a", R"({"linux":[{"root":"roamingAppData","path":"x"}]})")),
       R"(invalid linux path for "a")"},
      {"linux roots",
       doc(rule("a", R"({"linux":[{"root":"cache","path":"x"},{"root":"config","path":"x"},)"
                     R"({"root":"data","path":"x"},{"root":"state","path":"x"}]})")),
       ""},
      {"root in other letter case",
       doc(rule("a", R"({"windows":[{"root":"LocalAppData","path":"x"}]})")),
       R"(invalid windows path for "a")"},
      {"no root", doc(rule("a", R"({"windows":[{"path":"x"}]})")),
       R"(invalid windows path for "a")"},
      {"parent element", doc(rule("a", R"({"windows":[{"root":"home","path":"x/../y"}]})")),
       R"(invalid windows path for "a")"},
      {"backslash", doc(rule("a", R"({"windows":[{"root":"home","path":"x\\y"}]})")),
       R"(invalid windows path for "a")"},
      {"empty element", doc(rule("a", R"({"windows":[{"root":"home","path":"x//y"}]})")),
       R"(invalid windows path for "a")"},
      {"bad path after good ones",
       doc(rule("a", R"({"windows":[{"root":"home","path":"x"},{"root":"home","path":""}]})")),
       R"(invalid windows path for "a")"},
      {"markers never refuse",
       doc("", R"(,"aiMarkers":[{"file":"/etc/passwd","tool":""},{"file":"C:\\x"},null,{}])"), ""},
      {"empty markers", doc("", R"(,"aiMarkers":[])"), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto catalog = parseCatalog(c.data);
    if (c.refusal.empty()) {
      EXPECT_TRUE(catalog.has_value()) << catalog.error().message();
    } else if (c.refusal == "json") {
      ASSERT_FALSE(catalog.has_value());
      EXPECT_NE(catalog.error().message(), unsupported);
    } else {
      ASSERT_FALSE(catalog.has_value());
      EXPECT_EQ(catalog.error().message(), c.refusal);
    }
  }
}

TEST(ParseCatalog, DecodesTheWholeDocument) {
  const auto catalog = parseCatalog(R"({
    "schema": 1, "version": 7,
    "locations": [
      {"id": "b", "title": " Spaced ", "category": "sdks", "note": "n", "safety": "review",
       "desktop": {"linux": [{"root": "cache", "path": "b"}],
                   "windows": [{"root": "home", "path": "b/c", "detectOnly": true},
                               {"root": "localAppData", "path": "d", "detectOnly": null}]}},
      {"id": "skipped", "title": "x"},
      {"id": "linux-only", "title": "L", "category": "other", "safety": "safe",
       "desktop": {"linux": [{"root": "home", "path": "l"}]}}
    ],
    "desktopLocations": [
      {"id": "a", "title": "A", "category": "code", "safety": "safe",
       "desktop": {"windows": [{"root": "roamingAppData", "path": "a"}]}}
    ],
    "aiMarkers": [{"file": "CLAUDE.md", "tool": "Claude Code"}]
  })");
  ASSERT_TRUE(catalog.has_value()) << catalog.error().message();
  EXPECT_EQ(catalog->Schema, 1);
  EXPECT_EQ(catalog->Version, 7);
  ASSERT_EQ(catalog->Locations.size(), 3u);
  ASSERT_EQ(catalog->DesktopLocations.size(), 1u);
  const catalogRule& b = catalog->Locations[0];
  EXPECT_EQ(b.Title, " Spaced ");
  EXPECT_EQ(b.Note, "n");
  EXPECT_EQ(b.Category, "sdks");
  EXPECT_EQ(b.Safety, "review");
  ASSERT_EQ(b.Desktop.size(), 2u);
  const auto& windows = b.Desktop.at("windows");
  ASSERT_EQ(windows.size(), 2u);
  EXPECT_EQ(windows[0].Root, "home");
  EXPECT_EQ(windows[0].Path, "b/c");
  EXPECT_TRUE(windows[0].DetectOnly);
  EXPECT_FALSE(windows[1].DetectOnly);
  EXPECT_EQ(catalog->Locations[1].ID, "skipped");
  ASSERT_EQ(catalog->AIMarkers.size(), 1u);
  EXPECT_EQ(catalog->AIMarkers[0].File, "CLAUDE.md");
  EXPECT_EQ(catalog->AIMarkers[0].Tool, "Claude Code");

  const auto ids = [](const std::vector<catalogRule>& rules) {
    std::vector<std::string> out;
    for (const catalogRule& r : rules) out.push_back(r.ID);
    return out;
  };
  EXPECT_EQ(ids(catalog->rulesFor("windows")), (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(ids(catalog->rulesFor("linux")), (std::vector<std::string>{"b", "linux-only"}));
  EXPECT_TRUE(catalog->rulesFor("Windows").empty());
}

TEST(ParseCatalog, LaterMembersWin) {
  const auto catalog =
      parseCatalog(R"({"schema":1,"version":1,"version":2,"locations":[{"id":"x"}],"locations":[],)"
                   R"("aiMarkers":[{"file":"a","tool":"t","TOOL":"u"}]})");
  ASSERT_TRUE(catalog.has_value()) << catalog.error().message();
  EXPECT_EQ(catalog->Version, 2);
  EXPECT_TRUE(catalog->Locations.empty());
  EXPECT_EQ(catalog->AIMarkers.at(0).Tool, "u");
}

}  // namespace
}  // namespace dravik
