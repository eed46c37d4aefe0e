// The targets of symbolic links and junctions as their reparse data stores
// them; Wine cannot make these, so the data is built here byte by byte.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/reparse_windows.h"

namespace dravik::platform::detail {
namespace {

// REPARSE_DATA_BUFFER with one substitute name and an empty print name.
std::vector<unsigned char> reparseData(DWORD tag, const std::wstring& name, ULONG flags) {
  std::vector<unsigned char> data(8);
  const auto put = [&](const void* value, size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(value);
    data.insert(data.end(), bytes, bytes + size);
  };
  const auto nameBytes = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  const USHORT fields[] = {0, nameBytes, nameBytes, 0};
  put(fields, sizeof fields);
  if (tag == tagSymlink) put(&flags, sizeof flags);
  put(name.data(), nameBytes);
  const auto length = static_cast<USHORT>(data.size() - 8);
  std::memcpy(data.data(), &tag, sizeof tag);
  std::memcpy(data.data() + 4, &length, sizeof length);
  return data;
}

TEST(ReparseData, SymbolicLinksAndJunctionsGiveTheirTargets) {
  struct Row {
    std::string name;
    DWORD tag;
    std::wstring stored;
    ULONG flags;
    std::string target;  // empty: refused
    bool relative;
  };
  const std::vector<Row> rows = {
      {"relative symbolic link", tagSymlink, L".pnpm\\pad@1.0.0\\node_modules\\pad", 1,
       ".pnpm\\pad@1.0.0\\node_modules\\pad", true},
      {"absolute symbolic link", tagSymlink, L"\\??\\C:\\Users\\Ann\\store", 0,
       "\\??\\C:\\Users\\Ann\\store", false},
      {"junction", tagMountPoint, L"\\??\\D:\\node_modules\\.pnpm\\pad", 0,
       "\\??\\D:\\node_modules\\.pnpm\\pad", false},
      {"another kind of reparse point", 0x80000013, L"x", 0, "", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::vector<unsigned char> data = reparseData(row.tag, row.stored, row.flags);
    const Result<LinkReparse> link = parseLinkReparse(data);
    if (row.target.empty()) {
      EXPECT_FALSE(link.has_value());
      continue;
    }
    ASSERT_TRUE(link.has_value()) << link.error().message();
    EXPECT_EQ(link->tag, row.tag);
    EXPECT_EQ(link->target, row.target);
    EXPECT_EQ(link->relative, row.relative);
    // Cut anywhere, the data is refused rather than read past its end.
    for (size_t size = 0; size < data.size(); ++size) {
      EXPECT_FALSE(parseLinkReparse(std::span(data.data(), size)).has_value()) << size;
    }
  }
}

TEST(ReparseData, NtFormTargetsBecomePaths) {
  EXPECT_EQ(dosTarget("\\??\\C:\\Users\\Ann"), "C:\\Users\\Ann");
  EXPECT_EQ(dosTarget("\\??\\UNC\\host\\share\\x"), "\\\\host\\share\\x");
  EXPECT_EQ(dosTarget("\\??\\unc\\host\\share"), "\\\\host\\share");
  EXPECT_EQ(dosTarget("\\??\\Volume{0b1c2d3e-0000-0000-0000-100000000000}\\x"), "");
  EXPECT_EQ(dosTarget("relative\\x"), "relative\\x");
}

}  // namespace
}  // namespace dravik::platform::detail
