#include "base/hex.h"

#include <gtest/gtest.h>

#include <array>

namespace dravik {
namespace {

TEST(Hex, WritesDigitsOfEitherCaseAndReadsThemBack) {
  const std::array<unsigned char, 4> bytes = {0x00, 0x0f, 0xab, 0xff};
  EXPECT_EQ(hexEncode(bytes), "000fabff");
  EXPECT_EQ(hexEncode(bytes, HexCase::upper), "000FABFF");

  std::string text;
  appendHex(text, 0x1f, 4);
  appendHex(text, 0x80004005, 8);
  EXPECT_EQ(text, "001f80004005");

  std::string escaped;
  for (const unsigned char byte : {' ', '\xc3', '\x7f'}) appendPercentEscape(escaped, byte);
  EXPECT_EQ(escaped, "%20%C3%7F");

  for (unsigned value = 0; value < 16; ++value) {
    EXPECT_EQ(hexValue(hexDigit(value)), value);
    EXPECT_EQ(hexValue(hexDigit(value, HexCase::upper)), value);
  }
  for (const char c : {'g', 'G', '/', ':', '@', '`', ' '}) EXPECT_FALSE(hexValue(c)) << c;
}

}  // namespace
}  // namespace dravik
