#include "trash/hresult.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dravik {
namespace {

TEST(HresultTest, OnlyTheLowWordDecidesAndFailuresNameTheirCode) {
  struct Case {
    std::string action;
    uint64_t result;
    std::optional<std::string> error;
  };
  const std::vector<Case> cases = {
      {"initialize Windows Shell", 0, std::nullopt},  // S_OK
      {"initialize Windows Shell", 1, std::nullopt},  // S_FALSE
      {"open Windows file operation", 0x80004002,
       "open Windows file operation failed (HRESULT 0x80004002)"},
      {"move to Recycle Bin", 0xdeadbeef'80004004,
       "move to Recycle Bin failed (HRESULT 0x80004004)"},
      {"move to Recycle Bin", 0xffffffff'00000000, std::nullopt},
      {"move to Recycle Bin", 0x00000001'7fffffff, std::nullopt},
      // A 32-bit HRESULT widened to a machine word keeps its code.
      {"check Recycle Bin move", static_cast<uint64_t>(int64_t{-2147024894}),
       "check Recycle Bin move failed (HRESULT 0x80070002)"},
      {"identify the file or folder", 0x8000000a,
       "identify the file or folder failed (HRESULT 0x8000000a)"},
  };
  for (const Case& c : cases) {
    const Status status = hresult(c.action, c.result);
    SCOPED_TRACE(testing::Message() << std::hex << c.result);
    if (!c.error) {
      EXPECT_TRUE(status.has_value()) << status.error().message();
    } else {
      ASSERT_FALSE(status.has_value());
      EXPECT_EQ(status.error().message(), *c.error);
    }
  }
}

}  // namespace
}  // namespace dravik
