#include "trash/hresult.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/system_error.h"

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
      continue;
    }
    ASSERT_FALSE(status.has_value());
    const std::string& message = status.error().message();
#ifdef _WIN32
    // Windows adds its words for the code, where it has them.
    if (message != *c.error) {
      EXPECT_EQ(message.substr(0, c.error->size() + 2), *c.error + ": ");
    }
#else
    EXPECT_EQ(message, *c.error);
#endif
  }
}

#ifdef _WIN32
// A person reads what went wrong, and the code stays for whoever looks it up.
TEST(HresultTest, WindowsWordsFollowTheCode) {
  // E_ACCESSDENIED wraps the Win32 error 5, whose words Windows has anyway.
  const Status denied = hresult("move to Recycle Bin", 0x80070005);
  ASSERT_FALSE(denied);
  EXPECT_EQ(denied.error().message(),
            "move to Recycle Bin failed (HRESULT 0x80070005): " + platform::systemMessage(5));
  EXPECT_NE(denied.error().message().find("denied"), std::string::npos);
  // A code of an interface's own facility has no system text.
  const Status unknown = hresult("move to Recycle Bin", 0x80041234);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message(), "move to Recycle Bin failed (HRESULT 0x80041234)");
}
#endif

}  // namespace
}  // namespace dravik
