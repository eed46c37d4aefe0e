#pragma once

// A file's status as a scan records it, for tests that build plans by hand.

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/file_info.h"
#include "platform/fs.h"

namespace dravik::test {

// What a scan records of `path`: its status read from an open handle, with
// identity. An empty status, and a test failure, when it cannot be read.
inline FileInfo openedStatus(const std::filesystem::path& path) {
  auto info = platform::statOpened(path.string());
  EXPECT_TRUE(info.has_value()) << path;
  return info ? *info : FileInfo{};
}

}  // namespace dravik::test
