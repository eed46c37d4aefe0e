#include "paths/path_rules.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace dravik {
namespace {

constexpr PathStyle windows = PathStyle::windows;
constexpr PathStyle posix = PathStyle::posix;

TEST(PathRules, IsPrivate) {
  struct Row {
    std::string path;
    bool isPrivate;
  };
  const Row rows[] = {
      {"C:/Users/Ann/.ssh/id_ed25519", true},
      {"work/.Git/config", true},
      {R"(AppData\Roaming\Credential Locker)", true},
      {R"(C:\Users\credentials\x)", true},  // a folder of the profile path itself
      {"/home/ann/.gnupg", true},
      {"Library/Keychains", true},
      {"Code/User/auth.json", true},
      {".AWS", true},
      {"projects/gitconfig", false},
      {"my.ssh", false},
      {".ssh-old/x", false},
      {"credential  locker", false},
      {"", false},
  };
  for (const Row& row : rows) EXPECT_EQ(isPrivate(row.path), row.isPrivate) << row.path;
}

TEST(PathRules, PortableRelative) {
  struct Row {
    std::string path;
    bool accepted;
  };
  const Row rows[] = {
      {"npm-cache", true},
      {"Code/Cache", true},
      {"~", true},
      {"%TEMP%/$x", true},  // nothing is expanded
      {"com0", true},
      {"lpt10", true},
      {"conin", true},
      {"con .txt", true},
      {"a.b.c", true},
      {"\xff", true},  // undecodable bytes are no control characters
      {"", false},
      {"/npm-cache", false},
      {"npm-cache/", false},
      {"a//b", false},
      {"./a", false},
      {"a/../b", false},
      {"a/..", false},
      {R"(a\b)", false},
      {"C:/x", false},
      {"a:b", false},
      {"a*", false},
      {"a?", false},
      {"a\"b", false},
      {"a<b", false},
      {"a>b", false},
      {"a|b", false},
      {" a", false},
      {"a ", false},
      {"a/\u00A0b", false},  // no-break space
      {"a.", false},
      {"a/b.", false},
      {"nul", false},
      {"Nul.txt", false},
      {"x/com1.tar.gz", false},
      {"conin$", false},
      {"CONOUT$.log", false},
      {"aux", false},
      {"prn", false},
      {"lpt9", false},
      {"com\u00B9", false},  // Windows reads the superscript digits as digits
      {"LPT\u00B3.txt", false},
      {"a\tb", false},
      {std::string("a\0b", 3), false},
      {"a\u0085b", false},  // C1 control
      {"a\x7f", false},
      {std::string(1024, 'a'), true},
      {std::string(1025, 'a'), false},
      {std::string(511, 'a') + "/" + std::string(512, 'b'), true},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(portableRelative(row.path), row.accepted) << testing::PrintToString(row.path);
  }
}

// What the Windows shell, handed a path as text, would make of it: Win32
// drops a final dot or space from a name and takes device names for devices,
// so the item it moves would be another one, or none.
TEST(PathRules, ShellCannotAddress) {
  using Reason = std::optional<LockReason>;
  constexpr Reason none = std::nullopt;
  constexpr Reason name = LockReason::windowsName;
  constexpr Reason length = LockReason::pathTooLong;
  // Paths of exactly 259 and 260 UTF-16 units; "é" is one unit in two bytes,
  // and "😀" two units in four.
  const std::string longest = R"(C:\)" + std::string(256, 'a');
  const std::string accented = R"(C:\)" + std::string(255, 'a') + "\xc3\xa9";
  const std::string astral = R"(C:\)" + std::string(254, 'a') + "\xf0\x9f\x98\x80";
  struct Row {
    std::string path;
    Reason windows, posix;
  };
  const Row rows[] = {
      {R"(C:\Users\Ann\proj\out)", none, none},
      {R"(C:\Users\Ann\proj\out.)", name, none},
      {R"(C:\Users\Ann\proj\out..)", name, none},
      {R"(C:\Users\Ann\app.\node_modules)", name, none},
      {R"(C:\Users\Ann\proj\cmake-build-x )", name, none},
      {R"(C:\Users\Ann\sp \node_modules)", name, none},
      {R"(C:\Users\Ann\ lead\node_modules)", none, none},
      {R"(C:\Users\Ann\.venv)", none, none},
      {R"(C:\Users\Ann\v1.2\build)", none, none},
      {R"(C:\Users\Ann\con\node_modules)", name, none},
      {R"(C:\Users\Ann\CON)", name, none},
      {R"(C:\Users\Ann\resv\aux.js)", name, none},
      {R"(C:\Users\Ann\Nul.tar.gz)", name, none},
      {R"(C:\Users\Ann\con .txt)", name, none},
      {R"(C:\Users\Ann\com1)", name, none},
      {"C:\\Users\\Ann\\lpt\xc2\xb9", name, none},  // superscript one
      {R"(C:\Users\Ann\conout$)", name, none},
      {R"(C:\Users\Ann\com0)", none, none},
      {R"(C:\Users\Ann\lpt10)", none, none},
      {R"(C:\Users\Ann\conin)", none, none},
      {R"(C:\Users\Ann\console)", none, none},
      {R"(C:\Users\Ann\a:b)", name, none},
      {R"(C:\Users\Ann\what?)", name, none},
      {R"(C:\Users\Ann\a|b)", name, none},
      {"C:\\Users\\Ann\\tab\there", name, none},
      {"/home/ann/proj/out.", name, none},  // Windows style reads "/" as a separator too
      {R"(\\host\share\proj\out)", none, none},
      {R"(\\host\share\proj\out.)", name, none},
      {longest, none, none},
      {longest + "a", length, none},
      {accented, none, none},
      {accented + "a", length, none},
      {astral, none, none},
      {astral + "a", length, none},
      {longest + ".", name, none},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(shellCannotAddress(row.path, windows), row.windows) << row.path;
    EXPECT_EQ(shellCannotAddress(row.path, posix), row.posix) << row.path;
  }
}

TEST(PathRules, PortablePattern) {
  struct Row {
    std::string path;
    bool accepted;
  };
  const Row rows[] = {
      {"JetBrains/IntelliJIdea*/caches", true},
      {".vscode-server/cli/servers/Stable-*", true},
      {"*", true},
      {"*/log", true},
      {"a/*.old", true},
      {"Android Studio*", true},
      {"npm-cache", false},  // no "*": a plain path
      {"a/**", false},
      {"a*/b*", false},
      {"*/..", false},
      {"../*", false},
      {"a/*/", false},
      {"/a*", false},
      {"a*.", false},  // a match would end in "."
      {" *", false},
      {"*:x", false},
      {"a?*", false},
      {R"(a\*)", false},
      {"nul*/x", true},  // the stem is "nulx" once the "*" stands for a letter
      {"nu*", true},
      {"*.txt/x", true},
      {"com*", true},
      {std::string(1023, 'a') + "*", true},
      {std::string(1024, 'a') + "*", false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(portablePattern(row.path), row.accepted) << testing::PrintToString(row.path);
  }
}

TEST(PathRules, MatchesPattern) {
  struct Row {
    std::string pattern, name;
    bool windows, posix;
  };
  const Row rows[] = {
      {"IntelliJIdea*", "IntelliJIdea2024.3", true, true},
      {"IntelliJIdea*", "IntelliJIdea", true, true},  // the "*" may stand for nothing
      {"IntelliJIdea*", "intellijidea2024.3", true, false},
      {"IntelliJIdea*", "IdeaIC2024.3", false, false},
      {"IntelliJIdea*", "Toolbox", false, false},
      {"Stable-*", "Stable-0123abcd", true, true},
      {"Stable-*", "Stable-0123abcd-web", true, true},
      {"Stable-*", "Insiders-0123abcd", false, false},
      {"*.old", "cache.old", true, true},
      {"*.old", "cache.OLD", true, false},
      {"*.old", ".old", true, true},
      {"a*a", "a", false, false},  // prefix and suffix may not overlap
      {"a*a", "aa", true, true},
      {"*", "anything", true, true},
      {"*", ".", false, false},
      {"*", "..", false, false},
      {"*", "", false, false},
      {"*", "a/b", false, false},
      {"*", R"(a\b)", false, true},
      {"Ärger*", "ärger1", true, false},
      {"plain", "plain", false, false},  // no "*": not a pattern
  };
  for (const Row& row : rows) {
    EXPECT_EQ(matchesPattern(row.pattern, row.name, PathStyle::windows), row.windows)
        << row.pattern << " " << row.name;
    EXPECT_EQ(matchesPattern(row.pattern, row.name, PathStyle::posix), row.posix)
        << row.pattern << " " << row.name;
  }
}

TEST(PathRules, PathKey) {
  struct Row {
    std::string path, windows, posix;
  };
  const Row rows[] = {
      {R"(C:\Users\ÄNN\X)", R"(c:\users\änn\x)", R"(C:\Users\ÄNN\X)"},
      {R"(C:\a\)", R"(c:\a\)", R"(C:\a\)"},
      {"C:/A", "c:/a", "C:/A"},
      {"/home/Ann", "/home/ann", "/home/Ann"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(pathKey(row.path, windows), row.windows) << row.path;
    EXPECT_EQ(pathKey(row.path, posix), row.posix) << row.path;
  }
  EXPECT_NE(pathKey(R"(C:\a)", windows), pathKey(R"(C:\a\)", windows));
}

TEST(PathRules, IsLink) {
  struct Row {
    const char* what;
    FileInfo info;
    bool link;
  };
  const auto make = [](bool dir, bool symlink, std::optional<uint32_t> attributes) {
    FileInfo info;
    info.isDir = dir;
    info.isSymlink = symlink;
    info.attributes = attributes;
    return info;
  };
  const Row rows[] = {
      {"symbolic link to a file", make(false, true, 0x20 | 0x400), true},
      {"symbolic link to a folder", make(false, true, 0x10 | 0x400), true},
      {"junction or mounted volume", make(false, false, 0x10 | 0x400), true},
      {"other reparse point", make(true, false, 0x10 | 0x400), true},
      {"symbolic link without attributes", make(false, true, std::nullopt), true},
      {"folder", make(true, false, 0x10), false},
      {"file", make(false, false, 0x20), false},
      {"folder without attributes", make(true, false, std::nullopt), false},
  };
  for (const Row& row : rows) EXPECT_EQ(isLink(row.info), row.link) << row.what;
}

TEST(PathRules, LinkErrorIsKnownByItsKindEvenWhenWrapped) {
  EXPECT_EQ(errLink().kind(), ErrorKind::link);
  EXPECT_EQ(errLink().message(), "path crosses a symbolic link, junction, or mounted volume");
  const Error wrapped = Error::wrap("check target", errLink());
  EXPECT_TRUE(wrapped.is(ErrorKind::link));
  EXPECT_EQ(wrapped.message(),
            "check target: path crosses a symbolic link, junction, or mounted volume");
}

}  // namespace
}  // namespace dravik
