#include "platform/file_io.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace dravik::platform {
namespace {

TEST(ReadBoundedFile, ReadsFilesAndNamesTheMissingOne) {
  test::TempDir dir;
  test::writeFile(dir / "a.json", std::string(4096, 'a'));
  EXPECT_EQ(readBoundedFile((dir / "a.json").string(), 4096).value(), std::string(4096, 'a'));
  EXPECT_TRUE(readBoundedFile((dir / "a.json").string(), 4095).error().is(ErrorKind::tooLarge));

  const std::string missing = (dir / "rules.json").string();
  const auto error = readBoundedFile(missing, 10).error();
  EXPECT_TRUE(error.message().starts_with("open " + missing + ": ")) << error.message();
  EXPECT_TRUE(error.is(ErrorKind::notFound));
  EXPECT_FALSE(readBoundedFile(dir.str(), 10).has_value());  // a folder is not a file
}

TEST(WriteNewPrivateFile, WritesANewFileAndNeverAnExistingOne) {
  test::TempDir dir;
  const std::string key = (dir / "maker.pem").string();
  const std::string data = std::string("line\r\nwith ") + '\0' + " inside";
  ASSERT_TRUE(writeNewPrivateFile(key, data).has_value());
  EXPECT_EQ(test::readFile(key), data);
#ifndef _WIN32
  namespace fs = std::filesystem;
  EXPECT_EQ(fs::status(key).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
#endif

  const auto taken = writeNewPrivateFile(key, "other");
  ASSERT_FALSE(taken.has_value());
  EXPECT_TRUE(taken.error().message().starts_with("create " + key + ": "))
      << taken.error().message();
  EXPECT_EQ(test::readFile(key), data);

  const std::string nowhere = (dir / "missing" / "maker.pem").string();
  const auto missing = writeNewPrivateFile(nowhere, data);
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().message().starts_with("create " + nowhere + ": "));
}

}  // namespace
}  // namespace dravik::platform
