#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/unicode.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace dravik {
namespace {

TEST(UnicodeTables, CommittedTablesAreWhatTheGeneratorWrites) {
#ifdef _WIN32
  GTEST_SKIP() << "the generator runs on the build host, not in the Windows build";
#else
  const std::filesystem::path database = "/usr/share/unicode";
  if (!std::filesystem::exists(database / "UnicodeData.txt") ||
      !std::filesystem::exists(database / "CaseFolding.txt")) {
    GTEST_SKIP() << "the Unicode Character Database (package unicode-data) is not installed";
  }
  const std::string python = DRAVIK_PYTHON;
  if (python.empty() || !std::filesystem::exists(python)) {
    GTEST_SKIP() << "no Python interpreter was found when the build was configured";
  }
  const std::filesystem::path source = DRAVIK_SOURCE_DIR;
  test::TempDir temp;
  const std::filesystem::path generated = temp / "unicode_tables.cpp";
  test::ChildProcess::Options options;
  options.args = {(source / "tools" / "gen-unicode-tables.py").string(), database.string(),
                  generated.string()};
  const test::RunResult run = test::runProcess(python, options, "");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(test::readFile(generated) ==
              test::readFile(source / "src" / "base" / "unicode_tables.cpp"))
      << "src/base/unicode_tables.cpp is stale: run tools/gen-unicode-tables.py";
#endif
}

TEST(UnicodeTables, SimpleMappingsBeyondAscii) {
  struct Case {
    std::string text, lower, upper;
  };
  const Case cases[] = {
      {"C:\\Users\\ÄNN\\X", "c:\\users\\änn\\x", "C:\\USERS\\ÄNN\\X"},
      {"Σίσυφος", "σίσυφος", "ΣΊΣΥΦΟΣ"},
      {"ǅ", "ǆ", "Ǆ"},                       // title case has both mappings
      {"İı", "iı", "İI"},                    // no locale rules: dotted and dotless i map simply
      {"ß", "ß", "ß"},                       // the full mapping to "SS" is not simple
      {"\xff\xfe", "\xff\xfe", "\xff\xfe"},  // undecodable bytes stay
  };
  for (const Case& c : cases) {
    EXPECT_EQ(toLower(c.text), c.lower) << c.text;
    EXPECT_EQ(toUpper(c.text), c.upper) << c.text;
  }
}

TEST(UnicodeTables, FoldingComparesCaseVariants) {
  struct Case {
    std::string a, b;
    bool equal;
  };
  const Case cases[] = {
      {"ÄNN", "änn", true},   {"ΣΑΣ", "σας", true},  // final sigma folds like sigma
      {"\u212A", "k", true},                         // Kelvin sign
      {"\u1E9E", "ß", true},                         // capital sharp s
      {"ſ", "S", true},                              // long s
      {"İ", "i", false},                             // only the Turkic folding joins these
      {"ß", "ss", false},                            // only the full folding joins these
      {"Ann", "Anna", false},
  };
  for (const Case& c : cases) EXPECT_EQ(equalFold(c.a, c.b), c.equal) << c.a << " " << c.b;
}

}  // namespace
}  // namespace dravik
