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
  EXPECT_EQ(catalog->schema, 1);
  EXPECT_EQ(catalog->version, 7);
  ASSERT_EQ(catalog->locations.size(), 3u);
  ASSERT_EQ(catalog->desktopLocations.size(), 1u);
  const CatalogRule& b = catalog->locations[0];
  EXPECT_EQ(b.title, " Spaced ");
  EXPECT_EQ(b.note, "n");
  EXPECT_EQ(b.category, Category::sdks);
  EXPECT_EQ(b.safety, Safety::review);
  ASSERT_EQ(b.desktop.size(), 2u);
  const auto& windows = b.desktop.at(Platform::windows);
  ASSERT_EQ(windows.size(), 2u);
  EXPECT_EQ(windows[0].root, "home");
  EXPECT_EQ(windows[0].path, "b/c");
  EXPECT_TRUE(windows[0].detectOnly);
  EXPECT_FALSE(windows[1].detectOnly);
  EXPECT_EQ(catalog->locations[1].id, "skipped");
  ASSERT_EQ(catalog->aiMarkers.size(), 1u);
  EXPECT_EQ(catalog->aiMarkers[0].file, "CLAUDE.md");
  EXPECT_EQ(catalog->aiMarkers[0].tool, "Claude Code");

  const auto ids = [](const std::vector<CatalogRule>& rules) {
    std::vector<std::string> out;
    for (const CatalogRule& r : rules) out.push_back(r.id);
    return out;
  };
  EXPECT_EQ(ids(catalog->rulesFor(Platform::windows)), (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(ids(catalog->rulesFor(Platform::gnuLinux)),
            (std::vector<std::string>{"b", "linux-only"}));
  // Platform words are exact: no other spelling finds a platform's rules.
  EXPECT_FALSE(parsePlatform("Windows").has_value());
}

TEST(ParseCatalog, LaterMembersWin) {
  const auto catalog =
      parseCatalog(R"({"schema":1,"version":1,"version":2,"locations":[{"id":"x"}],"locations":[],)"
                   R"("aiMarkers":[{"file":"a","tool":"t","TOOL":"u"}]})");
  ASSERT_TRUE(catalog.has_value()) << catalog.error().message();
  EXPECT_EQ(catalog->version, 2);
  EXPECT_TRUE(catalog->locations.empty());
  EXPECT_EQ(catalog->aiMarkers.at(0).tool, "u");
}

}  // namespace
}  // namespace dravik

namespace dravik {
namespace {

std::string stack(const std::string& name, const std::string& files,
                  const std::string& artifacts = R"([{"name":"out"}])") {
  return R"({"name":")" + name + R"(","buildFiles":)" + files + R"(,"artifacts":)" + artifacts +
         "}";
}

std::string withStacks(const std::string& stacks) {
  return R"({"schema":1,"version":1,"locations":[],"projects":)" + stacks + "}";
}

std::string manyStacks(size_t count) {
  std::string list;
  for (size_t i = 0; i < count; ++i) {
    list += (i > 0 ? "," : "") + stack("s" + std::to_string(i), R"(["f"])");
  }
  return "[" + list + "]";
}

std::string manyNames(size_t count, const std::string& before, const std::string& after) {
  std::string list;
  for (size_t i = 0; i < count; ++i) {
    list += (i > 0 ? "," : "") + before + "n" + std::to_string(i) + after;
  }
  return "[" + list + "]";
}

TEST(ParseCatalog, RefusesAMalformedProjectsMember) {
  const std::string one = R"(["f"])";
  const std::vector<Case> cases = {
      {"null projects", withStacks("null"), ""},
      {"projects as object", withStacks("{}"), "json"},
      {"stack not an object", withStacks("[1]"), "json"},
      {"build files as text", withStacks("[" + stack("A", R"("f")") + "]"), "json"},
      {"build file as number", withStacks("[" + stack("A", "[1]") + "]"), "json"},
      {"artifacts as list of text", withStacks("[" + stack("A", one, R"(["out"])") + "]"), "json"},
      {"no stacks", withStacks("[]"), "invalid number of project stacks"},
      {"64 stacks", withStacks(manyStacks(64)), ""},
      {"65 stacks", withStacks(manyStacks(65)), "invalid number of project stacks"},
      {"blank name", withStacks("[" + stack(" ", one) + "]"), R"(invalid project stack " ")"},
      {"64-byte name", withStacks("[" + stack(std::string(64, 'n'), one) + "]"), ""},
      {"65-byte name", withStacks("[" + stack(std::string(65, 'n'), one) + "]"),
       "invalid project stack \"" + std::string(65, 'n') + "\""},
      {"duplicate name", withStacks("[" + stack("A", one) + "," + stack("A", R"(["g"])") + "]"),
       R"(invalid project stack "A")"},
      {"null stack", withStacks("[null]"), R"(invalid project stack "")"},
      {"no build files", withStacks("[" + stack("A", "[]") + "]"),
       R"(invalid number of build files for project stack "A")"},
      {"null build files", withStacks("[" + stack("A", "null") + "]"),
       R"(invalid number of build files for project stack "A")"},
      {"32 build files", withStacks("[" + stack("A", manyNames(32, "\"", "\"")) + "]"), ""},
      {"33 build files", withStacks("[" + stack("A", manyNames(33, "\"", "\"")) + "]"),
       R"(invalid number of build files for project stack "A")"},
      {"good build files", withStacks("[" + stack("A", R"(["a.b","*.csproj","Dir/f.txt"])") + "]"),
       ""},
      {"build file with three elements", withStacks("[" + stack("A", R"(["a/b/c"])") + "]"),
       R"(invalid build file "a/b/c" for project stack "A")"},
      {"bare star", withStacks("[" + stack("A", R"(["*"])") + "]"),
       R"(invalid build file "*" for project stack "A")"},
      {"pattern without extension", withStacks("[" + stack("A", R"(["*."])") + "]"),
       R"(invalid build file "*." for project stack "A")"},
      {"star inside a name", withStacks("[" + stack("A", R"(["a*.b"])") + "]"),
       R"(invalid build file "a*.b" for project stack "A")"},
      {"pattern in a folder", withStacks("[" + stack("A", R"(["d/*.b"])") + "]"),
       R"(invalid build file "d/*.b" for project stack "A")"},
      {"parent element", withStacks("[" + stack("A", R"(["../f"])") + "]"),
       R"(invalid build file "../f" for project stack "A")"},
      {"backslash", withStacks("[" + stack("A", R"(["d\\f"])") + "]"),
       R"(invalid build file "d\\f" for project stack "A")"},
      {"empty build file", withStacks("[" + stack("A", R"([""])") + "]"),
       R"(invalid build file "" for project stack "A")"},
      {"no artifacts", withStacks("[" + stack("A", one, "[]") + "]"),
       R"(invalid number of artifact folders for project stack "A")"},
      {"32 artifacts",
       withStacks("[" + stack("A", one, manyNames(32, R"({"name":")", R"("})")) + "]"), ""},
      {"33 artifacts",
       withStacks("[" + stack("A", one, manyNames(33, R"({"name":")", R"("})")) + "]"),
       R"(invalid number of artifact folders for project stack "A")"},
      {"artifact with a marker",
       withStacks("[" + stack("A", one, R"([{"name":".venv","marker":"pyvenv.cfg"}])") + "]"), ""},
      {"artifact path", withStacks("[" + stack("A", one, R"([{"name":"a/b"}])") + "]"),
       R"(invalid artifact folder "a/b" for project stack "A")"},
      {"private artifact", withStacks("[" + stack("A", one, R"([{"name":".Git"}])") + "]"),
       R"(invalid artifact folder ".Git" for project stack "A")"},
      {"device name", withStacks("[" + stack("A", one, R"([{"name":"con"}])") + "]"),
       R"(invalid artifact folder "con" for project stack "A")"},
      {"nameless artifact", withStacks("[" + stack("A", one, R"([{"marker":"m"}])") + "]"),
       R"(invalid artifact folder "" for project stack "A")"},
      {"duplicate artifact",
       withStacks("[" + stack("A", one, R"([{"name":"out"},{"name":"out"}])") + "]"),
       R"(invalid artifact folder "out" for project stack "A")"},
      {"marker path", withStacks("[" + stack("A", one, R"([{"name":"out","marker":"a/b"}])") + "]"),
       R"(invalid artifact folder "out" for project stack "A")"},
      {"fault in a later stack",
       withStacks("[" + stack("A", one) + "," + stack("B", R"(["x/"])") + "]"),
       R"(invalid build file "x/" for project stack "B")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto catalog = parseCatalog(c.data);
    if (c.refusal.empty()) {
      EXPECT_TRUE(catalog.has_value()) << catalog.error().message();
    } else if (c.refusal == "json") {
      ASSERT_FALSE(catalog.has_value());
      EXPECT_FALSE(catalog.error().message().starts_with("invalid")) << catalog.error().message();
    } else {
      ASSERT_FALSE(catalog.has_value());
      EXPECT_EQ(catalog.error().message(), c.refusal);
    }
  }
}

// A stack with one build file, the plain artifacts given and further members.
std::string stackWith(const std::string& artifacts, const std::string& more) {
  return R"({"name":"A","buildFiles":["f"],"artifacts":)" + artifacts + "," + more + "}";
}

// Members older engines do not know: patterns of artefact names, build trees
// that mark themselves, and build files an artefact's own tool writes.
TEST(ParseCatalog, ChecksTheNewerStackMembers) {
  const std::string none = "[]";
  const std::string out = R"([{"name":"out"}])";
  const std::vector<Case> cases = {
      {"only patterns",
       withStacks("[" + stackWith(none, R"("artifactPatterns":[{"name":"b-*"}])") + "]"), ""},
      {"only build tree files",
       withStacks("[" + stackWith(none, R"("buildTreeFiles":["CMakeCache.txt"])") + "]"), ""},
      {"null newer members",
       withStacks("[" + stackWith(out, R"("artifactPatterns":null,"buildTreeFiles":null)") + "]"),
       ""},
      {"nothing to offer",
       withStacks("[" + stackWith(none, R"("artifactPatterns":[],"buildTreeFiles":[])") + "]"),
       R"(invalid number of artifact folders for project stack "A")"},
      {"pattern without star",
       withStacks("[" + stackWith(out, R"("artifactPatterns":[{"name":"b-"}])") + "]"),
       R"(invalid artifact folder "b-" for project stack "A")"},
      {"bare star", withStacks("[" + stackWith(out, R"("artifactPatterns":[{"name":"*"}])") + "]"),
       R"(invalid artifact folder "*" for project stack "A")"},
      {"star inside",
       withStacks("[" + stackWith(out, R"("artifactPatterns":[{"name":"a*b*"}])") + "]"),
       R"(invalid artifact folder "a*b*" for project stack "A")"},
      {"private prefix",
       withStacks("[" + stackWith(out, R"("artifactPatterns":[{"name":".ssh*"}])") + "]"),
       R"(invalid artifact folder ".ssh*" for project stack "A")"},
      {"star in a plain name",
       withStacks("[" + stack("A", R"(["f"])", R"([{"name":"b-*"}])") + "]"),
       R"(invalid artifact folder "b-*" for project stack "A")"},
      {"33 patterns",
       withStacks(
           "[" +
           stackWith(out, R"("artifactPatterns":)" + manyNames(33, R"({"name":")", R"(*"})")) +
           "]"),
       R"(invalid number of artifact folders for project stack "A")"},
      {"build tree file path",
       withStacks("[" + stackWith(out, R"("buildTreeFiles":["a/b"])") + "]"),
       R"(invalid build tree file "a/b" for project stack "A")"},
      {"33 build tree files",
       withStacks("[" + stackWith(out, R"("buildTreeFiles":)" + manyNames(33, "\"", "\"")) + "]"),
       R"(invalid number of build tree files for project stack "A")"},
      {"own files",
       withStacks(
           "[" + stack("A", R"(["f"])", R"([{"name":".next","ownFiles":["package.json","*.x"]}])") +
           "]"),
       ""},
      {"own file path",
       withStacks("[" + stack("A", R"(["f"])", R"([{"name":".next","ownFiles":["../f"]}])") + "]"),
       R"(invalid artifact folder ".next" for project stack "A")"},
      {"only build tree folders",
       withStacks("[" + stackWith(none, R"("buildTreeFolders":["meson-private","*.tlog"])") + "]"),
       ""},
      {"build tree folder path",
       withStacks("[" + stackWith(out, R"("buildTreeFolders":["a/b"])") + "]"),
       R"(invalid build tree folder "a/b" for project stack "A")"},
      {"build tree folder bare star",
       withStacks("[" + stackWith(out, R"("buildTreeFolders":["*"])") + "]"),
       R"(invalid build tree folder "*" for project stack "A")"},
      {"build tree folder star inside",
       withStacks("[" + stackWith(out, R"("buildTreeFolders":["a*.b"])") + "]"),
       R"(invalid build tree folder "a*.b" for project stack "A")"},
      {"empty build tree folder",
       withStacks("[" + stackWith(out, R"("buildTreeFolders":[""])") + "]"),
       R"(invalid build tree folder "" for project stack "A")"},
      {"33 build tree folders",
       withStacks("[" + stackWith(out, R"("buildTreeFolders":)" + manyNames(33, "\"", "\"")) + "]"),
       R"(invalid number of build tree folders for project stack "A")"},
      {"notes, folders only and written build files",
       withStacks("[" +
                  stackWith(R"([{"name":"bin","note":"Lost: x.","onlyFolders":true}])",
                            R"("writtenByBuilds":true)") +
                  "]"),
       ""},
      {"note not text",
       withStacks("[" + stackWith(R"([{"name":"bin","note":1}])", R"("writtenByBuilds":true)") +
                  "]"),
       "json"},
      {"folders only not a flag",
       withStacks("[" + stackWith(R"([{"name":"bin","onlyFolders":"yes"}])", R"("a":1)") + "]"),
       "json"},
      {"written build files not a flag",
       withStacks("[" + stackWith(out, R"("writtenByBuilds":1)") + "]"), "json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto catalog = parseCatalog(c.data);
    if (c.refusal.empty()) {
      EXPECT_TRUE(catalog.has_value()) << catalog.error().message();
    } else if (c.refusal == "json") {
      ASSERT_FALSE(catalog.has_value());
      EXPECT_FALSE(catalog.error().message().starts_with("invalid")) << catalog.error().message();
    } else {
      ASSERT_FALSE(catalog.has_value());
      EXPECT_EQ(catalog.error().message(), c.refusal);
    }
  }

  const auto decoded = parseCatalog(
      withStacks("[" +
                 stackWith(R"([{"name":".next","OwnFiles":["package.json"]}])",
                           R"("ArtifactPatterns":[{"name":"cmake-build-*","marker":"m"}],)"
                           R"("BuildTreeFiles":["CMakeCache.txt"])") +
                 "]"));
  ASSERT_TRUE(decoded.has_value()) << decoded.error().message();
  const ProjectStack& decodedStack = decoded->projectStacks().at(0);
  EXPECT_EQ(decodedStack.artifacts.at(0).ownFiles, (std::vector<std::string>{"package.json"}));
  ASSERT_EQ(decodedStack.artifactPatterns.size(), 1u);
  EXPECT_EQ(decodedStack.artifactPatterns[0].name, "cmake-build-*");
  EXPECT_EQ(decodedStack.artifactPatterns[0].marker, "m");
  EXPECT_EQ(decodedStack.buildTreeFiles, (std::vector<std::string>{"CMakeCache.txt"}));
  EXPECT_TRUE(decodedStack.buildTreeFolders.empty());
  EXPECT_FALSE(decodedStack.writtenByBuilds);
  EXPECT_EQ(decodedStack.artifacts.at(0).note, "");
  EXPECT_FALSE(decodedStack.artifacts.at(0).onlyFolders);

  const auto newer = parseCatalog(withStacks(
      "[" +
      stackWith(R"([{"name":"bin","Note":"Lost: x.","OnlyFolders":true}])",
                R"("BuildTreeFolders":["meson-private","*.tlog"],"WrittenByBuilds":true)") +
      "]"));
  ASSERT_TRUE(newer.has_value()) << newer.error().message();
  const ProjectStack& newerStack = newer->projectStacks().at(0);
  EXPECT_EQ(newerStack.buildTreeFolders, (std::vector<std::string>{"meson-private", "*.tlog"}));
  EXPECT_TRUE(newerStack.writtenByBuilds);
  EXPECT_EQ(newerStack.artifacts.at(0).note, "Lost: x.");
  EXPECT_TRUE(newerStack.artifacts.at(0).onlyFolders);
}

TEST(ParseCatalog, ProjectStacksComeFromTheDocumentOrAreTheBuiltInFive) {
  const auto without = parseCatalog(R"({"schema":1,"version":1,"locations":[]})");
  ASSERT_TRUE(without.has_value());
  EXPECT_FALSE(without->projects.has_value());
  std::vector<std::string> names;
  for (const ProjectStack& s : without->projectStacks()) names.push_back(s.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Node.js", "Rust", "Python", "Maven", "Gradle"}));

  const auto with = parseCatalog(withStacks(
      R"([{"NAME":"Unity","BuildFiles":["ProjectSettings/ProjectVersion.txt"],)"
      R"("Artifacts":[{"Name":"Library"},{"name":"venv","MARKER":"pyvenv.cfg"}],"extra":1}])"));
  ASSERT_TRUE(with.has_value()) << with.error().message();
  ASSERT_EQ(with->projectStacks().size(), 1u);
  const ProjectStack& unity = with->projectStacks()[0];
  EXPECT_EQ(unity.name, "Unity");
  EXPECT_EQ(unity.buildFiles, (std::vector<std::string>{"ProjectSettings/ProjectVersion.txt"}));
  ASSERT_EQ(unity.artifacts.size(), 2u);
  EXPECT_EQ(unity.artifacts[0].name, "Library");
  EXPECT_EQ(unity.artifacts[0].marker, "");
  EXPECT_EQ(unity.artifacts[1].name, "venv");
  EXPECT_EQ(unity.artifacts[1].marker, "pyvenv.cfg");
}

// A rule with the given "desktop" and "desktopPatterns" members; an empty
// text leaves the member out.
std::string ruleWith(const std::string& desktop, const std::string& patterns) {
  std::string text = R"({"id":"a","title":"T","category":"sdks","safety":"safe")";
  if (!desktop.empty()) text += R"(,"desktop":)" + desktop;
  if (!patterns.empty()) text += R"(,"desktopPatterns":)" + patterns;
  return text + "}";
}

std::string patternPaths(const std::string& platform, int count) {
  std::string list;
  for (int i = 0; i < count; ++i) {
    list += std::string(i > 0 ? "," : "") + R"({"root":"home","path":"p)" + std::to_string(i) +
            R"(/v*"})";
  }
  return R"({")" + platform + R"(":[)" + list + "]}";
}

// Members older engines do not know: variables that move a path's start, and
// paths with a "*", kept apart in "desktopPatterns" so that those engines never
// read them (a rule made only of patterns has no "desktop", which they skip).
TEST(ParseCatalog, ChecksVariablesAndPatterns) {
  const std::string plain = R"({"linux":[{"root":"home","path":".cargo/registry"}]})";
  const auto withVariables = [](const std::string& variables) {
    return R"({"linux":[{"root":"home","path":".cargo/registry","variables":)" + variables + "}]}";
  };
  const auto patternWithVariables = [](const std::string& variables) {
    return R"({"linux":[{"root":"cache","path":"JetBrains/Idea*/caches","variables":)" + variables +
           "}]}";
  };
  const std::string bad = R"(invalid linux path for "a")";
  const std::string badCount = R"(invalid number of linux paths for "a")";
  const std::vector<Case> cases = {
      {"variables",
       doc(ruleWith(withVariables(R"([{"name":"CARGO_HOME","path":"registry"}])"), "")), ""},
      {"variable naming the folder itself",
       doc(ruleWith(withVariables(R"([{"name":"npm_config_cache"}])"), "")), ""},
      {"null variables", doc(ruleWith(withVariables("null"), "")), ""},
      {"eight variables", doc(ruleWith(withVariables(manyNames(8, R"({"name":")", R"("})")), "")),
       ""},
      {"nine variables", doc(ruleWith(withVariables(manyNames(9, R"({"name":")", R"("})")), "")),
       bad},
      {"nameless variable", doc(ruleWith(withVariables(R"([{"path":"x"}])"), "")), bad},
      {"variable name with a sign", doc(ruleWith(withVariables(R"([{"name":"A-B"}])"), "")), bad},
      {"variable name with a digit first", doc(ruleWith(withVariables(R"([{"name":"1A"}])"), "")),
       bad},
      {"variable name of 64 bytes",
       doc(ruleWith(withVariables(R"([{"name":")" + std::string(64, 'V') + R"("}])"), "")), ""},
      {"variable name of 65 bytes",
       doc(ruleWith(withVariables(R"([{"name":")" + std::string(65, 'V') + R"("}])"), "")), bad},
      {"variable path climbing",
       doc(ruleWith(withVariables(R"([{"name":"A","path":"../x"}])"), "")), bad},
      {"variable path with a star in a plain path",
       doc(ruleWith(withVariables(R"([{"name":"A","path":"x*"}])"), "")), bad},
      {"variables as object", doc(ruleWith(withVariables("{}"), "")), "json"},
      {"star in desktop", doc(ruleWith(R"({"linux":[{"root":"home","path":"a*"}]})", "")), bad},
      {"only patterns", doc(ruleWith("", patternPaths("linux", 1))), ""},
      {"plain path among patterns", doc(ruleWith("", R"({"linux":[{"root":"home","path":"a"}]})")),
       bad},
      {"two stars", doc(ruleWith("", R"({"linux":[{"root":"home","path":"a*/b*"}]})")), bad},
      {"star climbing", doc(ruleWith("", R"({"linux":[{"root":"home","path":"*/.."}]})")), bad},
      {"pattern on a root of another platform",
       doc(ruleWith("", R"({"linux":[{"root":"localAppData","path":"a*"}]})")), bad},
      {"pattern with variables",
       doc(ruleWith("", patternWithVariables(R"([{"name":"IDEA_HOME","path":"Idea*/caches"}])"))),
       ""},
      {"pattern variable without a star",
       doc(ruleWith("", patternWithVariables(R"([{"name":"IDEA_HOME","path":"caches"}])"))), bad},
      {"pattern variable naming the folder itself",
       doc(ruleWith("", patternWithVariables(R"([{"name":"IDEA_HOME"}])"))), bad},
      {"empty patterns of a platform", doc(ruleWith(plain, R"({"linux":[]})")), badCount},
      {"100 paths in all", doc(ruleWith(paths("linux", 60), patternPaths("linux", 40))), ""},
      {"101 paths in all", doc(ruleWith(paths("linux", 60), patternPaths("linux", 41))), badCount},
      {"patterns of an unknown platform", doc(ruleWith(plain, patternPaths("macos", 1))),
       R"(invalid macos path for "a")"},
      {"patterns as list", doc(ruleWith(plain, "[]")), "json"},
      {"rule checked for its patterns alone",
       doc(R"({"id":"Bad","title":"T","category":"sdks","safety":"safe","desktopPatterns":)" +
           patternPaths("linux", 1) + "}"),
       R"(invalid desktop rule "Bad")"},
      {"pattern rule id taken", doc(rule("a") + "," + ruleWith("", patternPaths("linux", 1))),
       R"(invalid desktop rule "a")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto catalog = parseCatalog(c.data);
    if (c.refusal.empty()) {
      EXPECT_TRUE(catalog.has_value()) << catalog.error().message();
    } else if (c.refusal == "json") {
      ASSERT_FALSE(catalog.has_value());
      EXPECT_FALSE(catalog.error().message().starts_with("invalid")) << catalog.error().message();
    } else {
      ASSERT_FALSE(catalog.has_value());
      EXPECT_EQ(catalog.error().message(), c.refusal);
    }
  }

  // A platform's paths are its plain paths, then its patterns, with their variables.
  const auto decoded = parseCatalog(doc(
      ruleWith(R"({"linux":[{"root":"home","path":"a","Variables":[{"Name":"A_HOME","Path":"x"},)"
               R"({"name":"B"}]}],"windows":[{"root":"home","path":"w"}]})",
               R"({"linux":[{"root":"cache","path":"J/I*/c","detectOnly":true}]})")));
  ASSERT_TRUE(decoded.has_value()) << decoded.error().message();
  const CatalogRule& rule = decoded->locations.at(0);
  const std::vector<RulePath> linux = {
      {"home", "a", false, {{"A_HOME", "x"}, {"B", ""}}},
      {"cache", "J/I*/c", true},
  };
  EXPECT_EQ(rule.desktop.at(Platform::gnuLinux), linux);
  EXPECT_EQ(rule.desktop.at(Platform::windows), (std::vector<RulePath>{{"home", "w"}}));
  EXPECT_EQ(decoded->rulesFor(Platform::gnuLinux).size(), 1u);
  const auto patternsOnly = parseCatalog(doc(ruleWith("", patternPaths("windows", 2))));
  ASSERT_TRUE(patternsOnly.has_value()) << patternsOnly.error().message();
  EXPECT_EQ(patternsOnly->rulesFor(Platform::windows).size(), 1u);
  EXPECT_TRUE(patternsOnly->rulesFor(Platform::gnuLinux).empty());
}

}  // namespace
}  // namespace dravik
