// Every row holds one input and what each style makes of it; all rows run on
// every host.
#include "base/lexical_path.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace dravik::paths {
namespace {

constexpr PathStyle windows = PathStyle::windows;
constexpr PathStyle posix = PathStyle::posix;

TEST(Lexical, VolumeName) {
  struct Row {
    std::string path, windows, posix;
  };
  const Row rows[] = {
      {R"(C:\x)", "C:", ""},
      {"c:", "c:", ""},
      {"1:x", "1:", ""},  // a drive is whatever byte comes before the colon
      {R"(\\host\share\x)", R"(\\host\share)", ""},
      {"//host/share", "//host/share", ""},
      {R"(\\host)", R"(\\host)", ""},
      {R"(\\.\C:\x)", R"(\\.\C:)", ""},
      {R"(\\?\C:\x)", R"(\\?\C:)", ""},
      {R"(\??\C:\x)", R"(\??\C:)", ""},
      {R"(\\?\UNC\host\share\x)", R"(\\?\UNC\host\share)", ""},
      {R"(//./unc/host/share)", R"(//./unc/host/share)", ""},
      {R"(\\.\UNCX\y)", R"(\\.\UNCX)", ""},
      {R"(\\.)", R"(\\.)", ""},
      {R"(\\.x\y\z)", R"(\\.x\y)", ""},  // not a device form: host ".x"
      {R"(\x)", "", ""},
      {"/x", "", ""},
      {"x:", "x:", ""},
      {"", "", ""},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(volumeName(row.path, windows), row.windows) << row.path;
    EXPECT_EQ(volumeName(row.path, posix), row.posix) << row.path;
  }
}

TEST(Lexical, IsAbsolute) {
  struct Row {
    std::string path;
    bool windows, posix;
  };
  const Row rows[] = {
      {R"(C:\x)", true, false},     {"C:/x", true, false},
      {"C:", false, false},     // bare drive
      {"C:x", false, false},    // drive-relative
      {R"(\x)", false, false},  // rooted on the current drive
      {"/x", false, true},          {R"(\\host\share)", true, false},
      {"//host/share", true, true}, {R"(\\?\C:\x)", true, false},
      {R"(\??\C:\x)", true, false}, {R"(\??\C:)", false, false},
      {"Projects", false, false},   {"", false, false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(isAbsolute(row.path, windows), row.windows) << row.path;
    EXPECT_EQ(isAbsolute(row.path, posix), row.posix) << row.path;
  }
}

TEST(Lexical, Clean) {
  struct Row {
    std::string path, windows, posix;
  };
  const Row rows[] = {
      {"", ".", "."},
      {"a/b/../c", R"(a\c)", "a/c"},
      {R"(C:\Users\\Ann\)", R"(C:\Users\Ann)", R"(C:\Users\\Ann\)"},
      {"C:/Users/./Ann//", R"(C:\Users\Ann)", "C:/Users/Ann"},
      {"C:", "C:.", "C:"},
      {"C:a/../..", "C:..", ".."},
      {R"(C:\..\x)", R"(C:\x)", R"(C:\..\x)"},  // ".." right after the root goes
      {"/a/../../b", R"(\b)", "/b"},
      {"../../a/..", R"(..\..)", "../.."},
      {"/", R"(\)", "/"},
      {"//", R"(\\)", "/"},
      {"./", ".", "."},
      {R"(\\host\share)", R"(\\host\share)", R"(\\host\share)"},
      {"//host/share/x/../y/", R"(\\host\share\y)", "/host/share/y"},
      {R"(\\host\share\..)", R"(\\host\share\)", R"(\\host\share\..)"},
      {R"(\\?\C:\a\..\..)", R"(\\?\C:\)", R"(\\?\C:\a\..\..)"},
      // A bare device volume stays as it is; cleaning it again changes nothing.
      {R"(\??\x)", R"(\??\x)", R"(\??\x)"},
      {R"(\\?\C:)", R"(\\?\C:)", R"(\\?\C:)"},
      // Cleaning never turns a relative path into one with a volume.
      {R"(a\..\c:\x)", R"(.\c:\x)", R"(a\..\c:\x)"},
      {"a/../c:/x", R"(.\c:\x)", "c:/x"},
      {R"(\a\..\??\c:\x)", R"(\.\??\c:\x)", R"(\a\..\??\c:\x)"},
      {R"(\a\..\:\x)", R"(\.\:\x)", R"(\a\..\:\x)"},  // "\:" would read as a drive
      {"ä/../Ö", "Ö", "Ö"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(clean(row.path, windows), row.windows) << row.path;
    EXPECT_EQ(clean(row.path, posix), row.posix) << row.path;
    EXPECT_EQ(clean(row.windows, windows), row.windows) << "cleaned again: " << row.windows;
    EXPECT_EQ(clean(row.posix, posix), row.posix) << "cleaned again: " << row.posix;
  }
}

TEST(Lexical, Join) {
  struct Row {
    std::vector<std::string> elements;
    std::string windows, posix;
  };
  const std::vector<Row> rows = {
      {{R"(C:\Users)", "Ann"}, R"(C:\Users\Ann)", R"(C:\Users/Ann)"},
      {{"/home", "ann", "", ".cache"}, R"(\home\ann\.cache)", "/home/ann/.cache"},
      {{"C:", "x"}, "C:x", "C:/x"},  // a bare drive stays drive-relative
      {{R"(C:\a\b:)", R"(..\x)"}, R"(C:\a\x)", R"(C:\a\b:/..\x)"},  // a name ending in ":"
      {{"C:", R"(\x)"}, R"(C:\x)", R"(C:/\x)"},
      {{"/a/", "/b"}, R"(\a\b)", "/a/b"},  // never a doubled separator
      {{"/", "/b"}, R"(\b)", "/b"},
      {{R"(\)", "??", "x"}, R"(\.\??\x)", R"(\/??/x)"},
      {{R"(\\)", "host", "share"}, R"(\\host\share)", R"(\\/host/share)"},
      {{"a", "..", "..", "b"}, R"(..\b)", "../b"},
      {{"", ""}, "", ""},
  };
  for (const Row& row : rows) {
    const auto joinAll = [&](PathStyle style) {
      if (row.elements.size() == 2) return join(row.elements[0], row.elements[1], style);
      std::string joined;
      if (row.elements.size() == 3) {
        joined = join({row.elements[0], row.elements[1], row.elements[2]}, style);
      } else {
        joined = join({row.elements[0], row.elements[1], row.elements[2], row.elements[3]}, style);
      }
      return joined;
    };
    EXPECT_EQ(joinAll(windows), row.windows) << testing::PrintToString(row.elements);
    EXPECT_EQ(joinAll(posix), row.posix) << testing::PrintToString(row.elements);
  }
}

using Maybe = std::optional<std::string>;
const Maybe none;

// A path from `base` to `path`, or none, in each style.
struct PathBetween {
  std::string base, path;
  Maybe windows, posix;
};

TEST(Lexical, Relative) {
  const PathBetween rows[] = {
      {R"(C:\Users\Ann)", R"(C:\Users\Ann)", ".", "."},
      {R"(C:\Users\Ann)", R"(c:\USERS\ann\AppData)", "AppData", R"(../c:\USERS\ann\AppData)"},
      {R"(C:\Users\ÄNN)", R"(c:\users\änn\x)", "x", R"(../c:\users\änn\x)"},
      {"/home/ann", "/home/ann/x/y", R"(x\y)", "x/y"},
      {"/home/ann", "/home/Ann/x", "x", "../Ann/x"},
      {"/home/ann", "/home/anna", R"(..\anna)", "../anna"},
      {"/a/b/c", "/a/x/y", R"(..\..\x\y)", "../../x/y"},
      {"/home/ann/", "/home/ann/.", ".", "."},
      {R"(C:\a)", R"(D:\a)", none, R"(../D:\a)"},
      {R"(C:\a)", R"(\a)", none, R"(../\a)"},  // another volume, or none
      {"/a", "b", none, none},                 // rooted against not rooted
      {"C:x", "C:y", R"(..\y)", "../C:y"},
      {"a/..", "x", "x", "x"},
      {"a", ".", "..", ".."},
      // A relative path never reads as one with a volume.
      {R"(C:\)", R"(C:\x\..\c:\y)", R"(.\c:\y)", R"(../C:\x\..\c:\y)"},
      {"../a", "b", none, none},  // the base climbs where it cannot be followed
      {R"(\\host\share)", R"(\\host\share\x)", "x", R"(../\\host\share\x)"},
      {R"(\\host\share\x)", R"(\\host\share)", "..", R"(../\\host\share)"},
      {R"(\\host\share)", R"(\\HOST\Share\)", ".", R"(../\\HOST\Share\)"},
      {R"(\\host\share)", R"(\\host\other\x)", none, R"(../\\host\other\x)"},
  };
  for (const PathBetween& row : rows) {
    EXPECT_EQ(relative(row.base, row.path, windows), row.windows) << row.base << " -> " << row.path;
    EXPECT_EQ(relative(row.base, row.path, posix), row.posix) << row.base << " -> " << row.path;
  }
}

TEST(Lexical, RelativeInside) {
  const PathBetween rows[] = {
      {R"(C:\Users\Ann)", R"(C:\Users\Ann)", ".", "."},
      {R"(C:\Users\Ann)", R"(C:\Users\Ann\)", ".", none},
      {R"(C:\Users\Ann)", R"(c:\USERS\ann\AppData)", "AppData", none},
      {R"(C:\Users\Ann)", "C:/Users/Ann/x", "x", none},
      {R"(C:\Users\Ann)", R"(C:\Users\Anna)", none, none},
      {R"(C:\Users\Ann)", R"(C:\Users\Ann\..cache)", "..cache", none},
      {R"(C:\Users\Ann)", R"(C:\Users\Ann\x\..\..\Bob)", none, none},
      {R"(C:\Users\Ann)", R"(C:\Users\Ann\..)", none, none},
      {R"(C:\Users\Ann)", R"(D:\Users\Ann\x)", none, none},
      {R"(C:\Users\Ann)", R"(Users\Ann\x)", none, none},
      {R"(C:\Users\Ann)", R"(\Users\Ann\x)", none, none},
      {"/home/ann", "/home/ann/x", "x", "x"},
      {"/home/ann", "/home/Ann/x", "x", none},
      {"/home/ann", "/home/ann/..cache", "..cache", "..cache"},
      {"/home/ann", "/home/ann/.../x", R"(...\x)", ".../x"},
      {"/home/ann", "/home/ann/x/../../ann/y", "y", "y"},
      {"/home/ann", "/home/ann/../bob", none, none},
      {"/home/ann", "/home/anna", none, none},
      {"/home/ann", "home/ann/x", none, none},
      {"/", "/etc", "etc", "etc"},
      {R"(\\host\share)", R"(\\host\share\x)", "x", none},
  };
  for (const PathBetween& row : rows) {
    EXPECT_EQ(relativeInside(row.base, row.path, windows), row.windows)
        << row.base << " / " << row.path;
    EXPECT_EQ(relativeInside(row.base, row.path, posix), row.posix)
        << row.base << " / " << row.path;
    EXPECT_EQ(containsPath(row.base, row.path, windows), row.windows.has_value())
        << row.base << " / " << row.path;
    EXPECT_EQ(containsPath(row.base, row.path, posix), row.posix.has_value())
        << row.base << " / " << row.path;
  }
}

TEST(Lexical, Append) {
  struct Row {
    std::string path, name, windows, posix;
  };
  const Row rows[] = {
      {"/home/ann", "x", R"(/home/ann\x)", "/home/ann/x"},
      {"/", "etc", "/etc", "/etc"},
      {R"(C:\)", "x", R"(C:\x)", R"(C:\/x)"},
      {R"(C:\a/)", "b", R"(C:\a/b)", R"(C:\a/b)"},
      {"", "x", "x", "x"},
      {"a", "..", R"(a\..)", "a/.."},  // nothing is cleaned
  };
  for (const Row& row : rows) {
    std::string inWindows = row.path;
    append(inWindows, row.name, windows);
    EXPECT_EQ(inWindows, row.windows) << row.path << " + " << row.name;
    std::string inPosix = row.path;
    append(inPosix, row.name, posix);
    EXPECT_EQ(inPosix, row.posix) << row.path << " + " << row.name;
  }
}

TEST(Lexical, EqualIgnoringCase) {
  struct Row {
    std::string a, b;
    bool windows, posix;
  };
  const Row rows[] = {
      {R"(C:\Users\Ann)", R"(c:\users\ann)", true, false},
      {"/home/ÄNN", "/home/änn", true, false},
      {"/home/ann", "/home/ann", true, true},
      {R"(C:\a)", "C:/a", false, false},  // a comparison of text, not of locations
  };
  for (const Row& row : rows) {
    EXPECT_EQ(equalIgnoringCase(row.a, row.b, windows), row.windows) << row.a << " " << row.b;
    EXPECT_EQ(equalIgnoringCase(row.a, row.b, posix), row.posix) << row.a << " " << row.b;
  }
}

TEST(Lexical, SplitBaseAndDir) {
  using List = std::vector<std::string_view>;
  struct Row {
    std::string path;
    List splitWindows, splitPosix;
    std::string baseWindows, basePosix, dirWindows, dirPosix;
  };
  const std::vector<Row> rows = {
      {R"(a\b/c)", {"a", "b", "c"}, {R"(a\b)", "c"}, "c", "c", R"(a\b)", R"(a\b)"},
      {"/a//b/", {"a", "b"}, {"a", "b"}, "b", "b", R"(\a\b)", "/a/b"},
      {R"(C:\x)", {"C:", "x"}, {R"(C:\x)"}, "x", R"(C:\x)", R"(C:\)", "."},
      {R"(\\host\share)",
       {"host", "share"},
       {R"(\\host\share)"},
       R"(\)",
       R"(\\host\share)",
       R"(\\host\share)",
       "."},
      {"/", {}, {}, R"(\)", "/", R"(\)", "/"},
      {"", {}, {}, ".", ".", ".", "."},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(split(row.path, windows), row.splitWindows) << row.path;
    EXPECT_EQ(split(row.path, posix), row.splitPosix) << row.path;
    EXPECT_EQ(baseName(row.path, windows), row.baseWindows) << row.path;
    EXPECT_EQ(baseName(row.path, posix), row.basePosix) << row.path;
    EXPECT_EQ(dirName(row.path, windows), row.dirWindows) << row.path;
    EXPECT_EQ(dirName(row.path, posix), row.dirPosix) << row.path;
  }
}

TEST(Lexical, ShortenedKeepsTheStartAndTheEndOfALongPath) {
  std::string deepPosix = "/home/ann";
  std::string deepWindows = R"(C:\Users\Ann)";
  for (int level = 0; level < 1400; ++level) {
    deepPosix += "/d";
    deepWindows += R"(\d)";
  }
  deepPosix += "/app/node_modules";
  deepWindows += R"(\app\node_modules)";
  // "ä" is two bytes: no cut may fall between them.
  std::string umlauts = "/";
  for (int i = 0; i < 30; ++i) umlauts += "\xc3\xa4";
  const std::string dots = "\u2026";
  struct Row {
    std::string path;
    size_t limit;
    std::string windows, posix;
  };
  const std::vector<Row> rows = {
      {"/short/path", 11, "/short/path", "/short/path"},
      {"/home/ann/code/project/node_modules", 24, "/home/" + dots + "/node_modules",
       "/home/" + dots + "/node_modules"},
      // Windows cuts at either separator, POSIX at "/" alone.
      {R"(C:\Users\Ann\code\project\node_modules)", 32, R"(C:\Users\)" + dots + R"(\node_modules)",
       R"(C:\Users\)" + dots + R"(project\node_modules)"},
      {umlauts, 17, "/\xc3\xa4" + dots + umlauts.substr(51),
       "/\xc3\xa4" + dots + umlauts.substr(51)},
      {std::string(300, 'n'), 30, std::string(9, 'n') + dots + std::string(18, 'n'),
       std::string(9, 'n') + dots + std::string(18, 'n')},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(shortened(row.path, row.limit, windows), row.windows) << row.path;
    EXPECT_EQ(shortened(row.path, row.limit, posix), row.posix) << row.path;
  }
  for (const auto& [path, style] : {std::pair{deepPosix, posix}, std::pair{deepWindows, windows}}) {
    const std::string shown = shortened(path, shownPathBytes, style);
    EXPECT_LE(shown.size(), shownPathBytes);
    EXPECT_EQ(shown.substr(0, 10), path.substr(0, 10));
    EXPECT_TRUE(shown.ends_with(path.substr(path.size() - 30))) << shown;
    EXPECT_NE(shown.find(dots), std::string::npos) << shown;
  }
}

}  // namespace
}  // namespace dravik::paths
