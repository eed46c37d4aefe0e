// An item on another file system than the home Trash goes to its volume's
// Trash: the shared ".Trash/<uid>" only when ".Trash" at the volume's top is a
// real folder with the sticky bit, so no other user can rename or remove what
// lies in it; ".Trash-<uid>" in every other case.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/links.h"
#include "support/mount_linux.h"
#include "support/trash_fixture_linux.h"

namespace dravik::test {
namespace {

namespace fs = std::filesystem;

using VolumeTrashE2ETest = TrashFixture;

void makeFolder(const fs::path& folder, mode_t mode) {
  fs::create_directories(folder);
  // chmod, not the creation mode: the umask would take bits away.
  EXPECT_EQ(chmod(folder.c_str(), mode), 0) << folder;
}

TEST_F(VolumeTrashE2ETest, WhatSitsAtTheVolumesTopDecidesWhichTrashIsUsed) {
  const std::string user = std::to_string(getuid());
  const std::string own = ".Trash-" + user;
  const std::string shared = ".Trash/" + user;
  struct Case {
    std::string name;
    std::function<void(const fs::path& top, Links& links)> make;  // what sits at the top
    std::string trash;                                            // relative to the top
  };
  const std::vector<Case> cases = {
      {"nothing", [](const fs::path&, Links&) {}, own},
      {"a folder without the sticky bit",
       [](const fs::path& top, Links&) { makeFolder(top / ".Trash", 0777); }, own},
      {"a folder with the sticky bit",
       [](const fs::path& top, Links&) { makeFolder(top / ".Trash", 01777); }, shared},
      {"a folder with the sticky bit whose folder for this user is another's",
       [user](const fs::path& top, Links&) {
         makeFolder(top / ".Trash", 01777);
         fs::create_directories(top / ".Trash" / user);
         EXPECT_EQ(chown((top / ".Trash" / user).c_str(), 65534, 65534), 0);
       },
       own},
      {"a link to a folder with the sticky bit",
       [](const fs::path& top, Links& links) {
         makeFolder(top / "sticky", 01777);
         EXPECT_EQ(links.symlink(top / "sticky", top / ".Trash", true), "");
       },
       own},
      {"a file", [](const fs::path& top, Links&) { writeFile(top / ".Trash", "file"); }, own},
  };
  start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path top = home_ / ("volume-" + std::to_string(&c - cases.data()));
    const Mounted mounted("tmpfs", top, "tmpfs", 0, "size=16m,mode=0755");
    if (!mounted.ok()) GTEST_SKIP() << "a second file system is needed: " << mounted.error();
    Links links;
    c.make(top, links);
    const fs::path target = top / "work/site/node_modules";
    writeFile(top / "work/site/package.json", "{}");
    writeFile(target / "react/index.js", "module");

    const ScanReply scanned = scan(top / "work");
    EXPECT_EQ(clean(scanned, itemsAt(scanned, {target})), movedAnswer(1));

    EXPECT_FALSE(present(target));
    EXPECT_EQ(readFile(top / c.trash / "files/node_modules/react/index.js"), "module");
    EXPECT_NE(readFile(top / c.trash / "info/node_modules.trashinfo")
                  .find("\nPath=work/site/node_modules\n"),
              std::string::npos);
    const std::string other = c.trash == own ? shared : own;
    EXPECT_FALSE(present(top / other / "files")) << other;
    EXPECT_FALSE(present(top / "sticky" / user)) << "through the link";
    EXPECT_FALSE(present(homeTrash() / "files/node_modules"));
    EXPECT_EQ(listed(), std::vector<std::string>{target.string()});
  }
}

}  // namespace
}  // namespace dravik::test
