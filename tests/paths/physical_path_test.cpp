#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "paths/path_rules.h"
#include "support/links.h"
#include "support/temp_dir.h"

namespace dravik {
namespace {

namespace fs = std::filesystem;

TEST(PhysicalPath, RefusesEveryLinkFromBaseToTarget) {
  test::TempDir t;
  test::Links links;
  const fs::path base = t / "base";
  fs::create_directories(base / "a" / "b");
  test::writeFile(base / "a" / "b" / "file.txt", "x");
  fs::create_directories(t / "outside");
  for (const auto& [target, name, directory] :
       {std::tuple{base / "a", base / "linkdir", true},
        std::tuple{base / "a" / "b" / "file.txt", base / "linkfile", false},
        std::tuple{base, t / "baselink", true}}) {
    const std::string failure = links.symlink(target, name, directory);
    ASSERT_EQ(failure, "") << "cannot create the symbolic link " << name;
  }

  enum class Expect { folder, file, link, notFound, outside };
  struct Row {
    fs::path base, path;
    Expect expect;
  };
  const Row rows[] = {
      {base, base, Expect::folder},
      {base, base / "a" / "b", Expect::folder},
      {base, base / "a" / "b" / "file.txt", Expect::file},
      {t / "baselink", t / "baselink", Expect::link},  // the base itself
      {t / "baselink", t / "baselink" / "a", Expect::link},
      {base, base / "linkdir" / "b", Expect::link},  // between base and target
      {base, base / "linkdir" / "b" / "file.txt", Expect::link},
      {base, base / "linkdir", Expect::link},  // the target itself
      {base, base / "linkfile", Expect::link},
      {base, base / "a" / "missing", Expect::notFound},
      {base, base / "a" / "missing" / "deeper", Expect::notFound},
      {base, t / "outside", Expect::outside},
      {base, base / ".." / "outside", Expect::outside},
      {base, t / "base2", Expect::outside},
  };
  // Each row with the base's status read by physicalPath itself, and read
  // once beforehand, as a scan reads its folder's.
  std::vector<std::pair<Row, bool>> rowsTwice;
  for (const bool given : {false, true}) {
    for (const Row& row : rows) rowsTwice.emplace_back(row, given);
  }
  for (const auto& [row, given] : rowsTwice) {
    // Wine shows a link to a file as the file itself.
    if (row.path.filename() == "linkfile" && !test::fileLinksVisible()) continue;
    const std::string where =
        row.base.string() + " / " + row.path.string() + (given ? ", status given" : "");
    Result<FileInfo> info = physicalPath(row.base.string(), row.path.string());
    if (given) {
      const Result<FileInfo> baseInfo = scanFolderStatus(row.base.string());
      ASSERT_TRUE(baseInfo) << where << ": " << baseInfo.error().message();
      info = physicalPath(row.base.string(), *baseInfo, row.path.string());
    }
    switch (row.expect) {
      case Expect::folder:
      case Expect::file:
        ASSERT_TRUE(info) << where << ": " << info.error().message();
        EXPECT_EQ(info->isDir, row.expect == Expect::folder) << where;
        EXPECT_EQ(info->path, fs::path(row.path).lexically_normal().string()) << where;
        break;
      case Expect::link:
        ASSERT_FALSE(info) << where;
        EXPECT_EQ(info.error().kind(), ErrorKind::link) << where;
        EXPECT_EQ(info.error().message(),
                  "path crosses a symbolic link, junction, or mounted volume")
            << where;
        break;
      case Expect::notFound:
        ASSERT_FALSE(info) << where;
        EXPECT_TRUE(info.error().is(ErrorKind::notFound)) << info.error().message();
        EXPECT_NE(info.error().message(), "path is outside the scanned folder");
        break;
      case Expect::outside:
        ASSERT_FALSE(info) << where;
        EXPECT_EQ(info.error().message(), "path is outside the scanned folder") << where;
        break;
    }
  }
}

}  // namespace
}  // namespace dravik
