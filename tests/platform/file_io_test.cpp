#include "platform/file_io.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace dravik::platform
