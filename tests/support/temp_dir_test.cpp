// The temporary trees the tests build go away whole, whatever their names.
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

namespace dravik::test {
namespace {

namespace fs = std::filesystem;

TEST(TempDirTest, GoesAwayWithNamesWin32CannotAddressAndReadOnlyFiles) {
  std::optional<TempDir> dir(std::in_place);
  const fs::path root = dir->path();
  // Beside each other; on Windows, Win32 paths would take each odd one for
  // its plain sibling.
  for (const char* name : {"out", "out.", "cmake-build-x", "cmake-build-x ", "app.."}) {
    EXPECT_EQ(writeFileAsNamed(root / "proj" / name / "kept.txt", name), "") << name;
  }
  EXPECT_EQ(writeFileAsNamed(root / "proj" / "out." / "deeper" / "CMakeCache.txt", "x"), "");
  writeFile(root / "locked" / "maker.pem", "key");
  fs::permissions(root / "locked" / "maker.pem", fs::perms::owner_read);
  size_t names = 0;
  for (auto it = fs::directory_iterator(root / "proj"); it != fs::directory_iterator(); ++it) {
    ++names;
  }
  EXPECT_EQ(names, 5u);

  dir.reset();
  EXPECT_FALSE(fs::exists(root));
}

}  // namespace
}  // namespace dravik::test
