// Terminal columns from the tables generated out of EastAsianWidth.txt and
// UnicodeData.txt.
#include <gtest/gtest.h>

#include <vector>

#include "base/unicode.h"

namespace dravik {
namespace {

TEST(ColumnWidth, WideMarksAndTheRest) {
  struct Row {
    char32_t rune;
    int width;
    const char* what;
  };
  const std::vector<Row> rows = {
      {U'a', 1, "ASCII letter"},
      {0x00E9, 1, "Latin letter"},
      {0x0007, 0, "control"},
      {0x0085, 0, "C1 control"},
      {0x0301, 0, "combining acute accent (Mn)"},
      {0x20DD, 0, "combining enclosing circle (Me)"},
      {0x200D, 0, "zero width joiner (Cf)"},
      {0x00AD, 1, "soft hyphen, shown where a line breaks"},
      {0x1160, 0, "conjoining Hangul vowel"},
      {0x1100, 2, "Hangul leading consonant"},
      {0x3042, 2, "hiragana"},
      {0x3099, 0, "combining kana mark, though listed wide"},
      {0x4E00, 2, "CJK ideograph"},
      {0x9FFF, 2, "CJK block, wide whether assigned or not"},
      {0x2FFFD, 2, "plane 2, wide by default"},
      {0xFF21, 2, "fullwidth Latin capital A"},
      {0xFF61, 1, "halfwidth ideographic full stop"},
      {0x20A9, 1, "won sign (halfwidth)"},
      {0x1F600, 2, "emoji"},
      {0x10FFFF, 1, "last code point"},
  };
  for (const Row& row : rows) EXPECT_EQ(columnWidth(row.rune), row.width) << row.what;
}

TEST(ColumnWidth, TextCountsItsCharacters) {
  EXPECT_EQ(displayWidth(""), 0u);
  EXPECT_EQ(displayWidth("abc"), 3u);
  EXPECT_EQ(displayWidth("\u65e5\u672c\u8a9eabc"), 9u);
  EXPECT_EQ(displayWidth("e\u0301"), 1u);
  EXPECT_EQ(displayWidth("\xff"), 1u);  // one U+FFFD
}

}  // namespace
}  // namespace dravik
