// Which folders may never be projects, and which never caches by a tag alone.
#include "scan/protected_folders.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/lexical_path.h"

namespace dravik::test {
namespace {

TEST(ProtectedFoldersTest, TaggedCachesStayOutOfThePersonsOwnFolders) {
  const std::string home = paths::nativeStyle == paths::PathStyle::windows
                               ? std::string("C:\\Users\\Ann")
                               : std::string("/home/ann");
  const ProtectedFolders folders(home);
  struct Row {
    std::string path;  // "/" separated, below the home folder; ".." for the folder above
    bool refusesProject;
    bool refusesTaggedCache;
  };
  const std::vector<Row> rows = {
      {".", true, true},
      {"..", true, true},
      {"Documents", true, true},
      {"Documents/scratch/cache", false, true},
      {"documents/x", false, true},
      {"Desktop/x", false, true},
      {"Downloads/iso", false, true},
      {"Pictures/x", false, true},
      {"Videos/x", false, true},
      {"Music/x", false, true},
      {"Public/x", false, true},
      {"OneDrive/x", false, true},
      {".cache", true, true},
      {".cache/borg", false, false},
      {"AppData/Local", true, true},
      {"AppData/Local/tool/cache", false, false},
      {"code/app/.cache", false, false},
      {"DocumentsArchive/x", false, false},
      {".ssh/cache", true, true},
      {"code/.aws/cache", true, true},
  };
  for (const Row& row : rows) {
    const std::string path = row.path == ".."  ? paths::dirName(home)
                             : row.path == "." ? home
                                               : paths::join(home, paths::fromSlash(row.path));
    EXPECT_EQ(folders.refusesProject(path), row.refusesProject) << row.path;
    EXPECT_EQ(folders.refusesTaggedCache(path), row.refusesTaggedCache) << row.path;
  }
}

}  // namespace
}  // namespace dravik::test
