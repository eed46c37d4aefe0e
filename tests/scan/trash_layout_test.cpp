// A Trash is known by its layout: "files" beside "info", "info" holding records.
#include "scan/trash_layout.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace dravik::test {
namespace {

namespace fs = std::filesystem;

bool laidOutAsTrash(const fs::path& folder) {
  auto dir = platform::Directory::open(folder.string());
  EXPECT_TRUE(dir) << dir.error().message();
  if (!dir) return false;
  platform::Listing listing;
  EXPECT_TRUE(dir->list(listing));
  return hasTrashLayout(*dir, listing);
}

TEST(TrashLayoutTest, FilesBesideInfoWithRecordsIsATrash) {
  struct Row {
    std::string name;
    std::vector<std::string> files;  // relative to the folder; a trailing "/" makes a folder
    bool trash;
  };
  const std::vector<Row> rows = {
      {"a Trash", {"files/app/x", "info/app.trashinfo"}, true},
      {"an emptied Trash with one record left", {"files/", "info/old.trashinfo"}, true},
      {"records alone", {"info/app.trashinfo"}, false},
      {"no records", {"files/app/x", "info/about.txt"}, false},
      {"a record that is a folder", {"files/", "info/app.trashinfo/x"}, false},
      {"a name that is only the ending", {"files/", "info/.trashinfo"}, false},
      {"files a file", {"files", "info/app.trashinfo"}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const TempDir dir;
    fs::create_directories(dir.path());
    for (const std::string& name : row.files) {
      if (name.ends_with('/')) {
        fs::create_directories(dir / name);
      } else {
        writeFile(dir / name, "x");
      }
    }
    EXPECT_EQ(laidOutAsTrash(dir.path()), row.trash);
  }
}

TEST(TrashLayoutTest, AScanInsideATrashFindsItAbove) {
  const TempDir dir;
  writeFile(dir / "data" / "Trash" / "files" / "app" / "src" / "x", "x");
  writeFile(dir / "data" / "Trash" / "info" / "app.trashinfo", "[Trash Info]\n");
  writeFile(dir / "plain" / "files" / "app" / "x", "x");
  fs::create_directories(dir / "plain" / "info");
  const fs::path inside = (dir / "data" / "Trash" / "files" / "app" / "src").make_preferred();
  EXPECT_EQ(enclosingTrash(inside.string()),
            std::optional<std::string>((dir / "data" / "Trash").make_preferred().string()));
  EXPECT_EQ(enclosingTrash((dir / "plain" / "files" / "app").make_preferred().string()),
            std::nullopt);
  EXPECT_EQ(enclosingTrash(dir.str()), std::nullopt);
}

}  // namespace
}  // namespace dravik::test
