#include "client/folder_path.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dravik::client {
namespace {

using paths::PathStyle;

TEST(ClientFolderPath, NamedFoldersBecomeAbsolute) {
  struct Row {
    std::string working;  // in the style of the expectation it is used with
    std::string folder;
    std::string windows;
    std::string posix;
  };
  const std::vector<Row> rows = {
      {"", "", "", ""},
      {"C:\\Users\\ann|/home/ann", "code", "C:\\Users\\ann\\code", "/home/ann/code"},
      {"C:\\Users\\ann|/home/ann", "../bob/./x", "C:\\Users\\bob\\x", "/home/bob/x"},
      {"C:\\Users\\ann|/home/ann", ".", "C:\\Users\\ann", "/home/ann"},
      {"C:\\Users\\ann|/home/ann", "D:\\data\\", "D:\\data", "/home/ann/D:\\data\\"},
      {"C:\\Users\\ann|/home/ann", "/tmp//x/", "C:\\tmp\\x", "/tmp/x"},
      {"\\\\host\\share\\ann|/home/ann", "\\tmp", "\\\\host\\share\\tmp", "/home/ann/\\tmp"},
  };
  for (const Row& row : rows) {
    const size_t bar = row.working.find('|');
    const std::string windowsHere = row.working.substr(0, bar);
    const std::string posixHere = bar == std::string::npos ? "" : row.working.substr(bar + 1);
    EXPECT_EQ(absoluteFolder(windowsHere, row.folder, PathStyle::windows), row.windows)
        << row.folder;
    EXPECT_EQ(absoluteFolder(posixHere, row.folder, PathStyle::posix), row.posix) << row.folder;
  }
}

}  // namespace
}  // namespace dravik::client
