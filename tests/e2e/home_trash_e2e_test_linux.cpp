// What the home Trash may hold before a clean: a link in its place, names
// taken without a record, no room for a record. Whatever it holds, nothing
// already there is touched and nothing ends up in the Trash without a record.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/engine_env.h"
#include "support/links.h"
#include "support/mount_linux.h"
#include "support/process.h"
#include "support/trash_fixture_linux.h"

namespace dravik::test {
namespace {

namespace fs = std::filesystem;

using HomeTrashE2ETest = TrashFixture;

// The entries of `folder`, sorted; none when it does not exist.
std::vector<std::string> namesIn(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(folder, ignored)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(HomeTrashE2ETest, AHomeTrashLinkedToAFolderOfThisUserIsUsed) {
  // The user keeps the Trash elsewhere on the same file system.
  const fs::path kept = home_ / "kept/Trash";
  fs::create_directories(kept);
  fs::create_directories(homeTrash().parent_path());
  Links links;
  ASSERT_EQ(links.symlink(kept, homeTrash(), true), "");
  const fs::path target = home_ / ".npm/_logs";
  writeFile(target / "debug.log", "log");
  start();

  const ScanReply scanned = scan(home_.path());
  EXPECT_EQ(clean(scanned, itemsAt(scanned, {target})), movedAnswer(1));

  EXPECT_FALSE(present(target));
  EXPECT_TRUE(fs::is_symlink(homeTrash()));
  EXPECT_EQ(readFile(kept / "files/_logs/debug.log"), "log");
  EXPECT_TRUE(present(kept / "info/_logs.trashinfo"));
  EXPECT_EQ(listed(), std::vector<std::string>{target.string()});
  restore(target);
  EXPECT_EQ(readFile(target / "debug.log"), "log");
}

TEST_F(HomeTrashE2ETest, AHomeTrashLinkedToTheItemsFileSystemIsUsedWhereverTheDataFolderIs) {
  // The data folder is on another file system than the item, the folder the
  // Trash link leads to on the same one: the home Trash takes the item.
  const fs::path volume = home_ / "volume";
  const Mounted mounted("tmpfs", volume, "tmpfs", 0, "size=16m,mode=0755");
  if (!mounted.ok()) GTEST_SKIP() << "a second file system is needed: " << mounted.error();
  fs::create_directories(volume / "Trash");
  fs::create_directories(homeTrash().parent_path());
  Links links;
  ASSERT_EQ(links.symlink(volume / "Trash", homeTrash(), true), "");
  const fs::path target = volume / "work/site/node_modules";
  writeFile(volume / "work/site/package.json", "{}");
  writeFile(target / "react/index.js", "module");
  start();

  const ScanReply scanned = scan(volume / "work");
  EXPECT_EQ(clean(scanned, itemsAt(scanned, {target})), movedAnswer(1));

  EXPECT_EQ(readFile(volume / "Trash/files/node_modules/react/index.js"), "module");
  // The home Trash records the whole path.
  EXPECT_NE(readFile(volume / "Trash/info/node_modules.trashinfo")
                .find("\nPath=" + target.string() + "\n"),
            std::string::npos);
  EXPECT_FALSE(present(volume / (".Trash-" + std::to_string(getuid()))));
  EXPECT_EQ(listed(), std::vector<std::string>{target.string()});
}

TEST_F(HomeTrashE2ETest, AHomeTrashLinkedAnywhereButToAFolderOfThisUserIsRefusedByName) {
  struct Case {
    std::string name;
    // Makes what the link leads to and returns it.
    std::function<fs::path(const fs::path& base)> make;
    std::string problem;
  };
  const std::string noFolder = " is a link that does not lead to a folder";
  const std::string otherUser = " is a link to a folder of another user";
  const std::vector<Case> cases = {
      {"nothing", [](const fs::path& base) { return base / "missing"; }, noFolder},
      {"a file",
       [](const fs::path& base) {
         writeFile(base / "file", "kept");
         return base / "file";
       },
       noFolder},
      {"a folder of another user",
       [](const fs::path& base) {
         // Only root can give a folder away; anyone else finds one in "/".
         if (getuid() != 0) return fs::path("/");
         fs::create_directories(base / "theirs");
         EXPECT_EQ(chown((base / "theirs").c_str(), 65534, 65534), 0);
         return base / "theirs";
       },
       otherUser},
  };
  const fs::path target = home_ / ".npm/_logs";
  writeFile(target / "debug.log", "log");
  fs::create_directories(homeTrash().parent_path());
  start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path base = home_ / ("case-" + std::to_string(&c - cases.data()));
    fs::create_directories(base);
    const fs::path leadsTo = c.make(base);
    const std::vector<std::string> before = namesIn(leadsTo);
    Links links;
    ASSERT_EQ(links.symlink(leadsTo, homeTrash(), true), "");

    const ScanReply scanned = scan(home_.path());
    EXPECT_EQ(clean(scanned, itemsAt(scanned, {target})),
              R"({"ok":true,"result":{"moved":0,"failed":[{"path":")" + target.string() +
                  R"(","error":"move to Trash: )" + homeTrash().string() + c.problem + R"("}]}})");

    EXPECT_EQ(readFile(target / "debug.log"), "log");
    EXPECT_EQ(namesIn(leadsTo), before);
  }
}

TEST_F(HomeTrashE2ETest, AHomeTrashLinkLeadingNowhereLeavesOtherFileSystemsToTheirVolumesTrash) {
  // The home Trash would not take this item anyway: its volume's Trash does,
  // as it would without the link.
  const fs::path volume = home_ / "volume";
  const Mounted mounted("tmpfs", volume, "tmpfs", 0, "size=16m,mode=0755");
  if (!mounted.ok()) GTEST_SKIP() << "a second file system is needed: " << mounted.error();
  fs::create_directories(homeTrash().parent_path());
  Links links;
  ASSERT_EQ(links.symlink(home_ / "missing", homeTrash(), true), "");
  const fs::path target = volume / "work/site/node_modules";
  writeFile(volume / "work/site/package.json", "{}");
  writeFile(target / "react/index.js", "module");
  start();

  const ScanReply scanned = scan(volume / "work");
  EXPECT_EQ(clean(scanned, itemsAt(scanned, {target})), movedAnswer(1));

  const fs::path trash = volume / (".Trash-" + std::to_string(getuid()));
  EXPECT_EQ(readFile(trash / "files/node_modules/react/index.js"), "module");
  EXPECT_FALSE(present(home_ / "missing"));
  EXPECT_EQ(listed(), std::vector<std::string>{target.string()});
}

TEST_F(HomeTrashE2ETest, ATrashOfAnotherDataFolderOffersNothing) {
  // A desktop session with XDG_DATA_HOME=~/data threw a project away; the
  // engine runs later without the variable, as it does from ssh or cron.
  const fs::path trashed = home_ / "code/app";
  writeFile(trashed / "package.json", "{}");
  writeFile(trashed / "node_modules/react/index.js", "module");
  ChildProcess::Options desktop = engineOptions(home_);
  desktop.env["XDG_DATA_HOME"] = (home_ / "data").string();
  desktop.args = {trashed.string()};
  const RunResult put = runProcess("/usr/bin/trash-put", desktop, "");
  ASSERT_EQ(put.status, 0) << put.out << put.err;
  const fs::path inTrash = home_ / "data/Trash/files/app/node_modules/react/index.js";
  ASSERT_TRUE(present(inTrash));
  const fs::path live = home_ / "code/site/node_modules";
  writeFile(home_ / "code/site/package.json", "{}");
  writeFile(live / "left-pad/index.js", "pad");
  ChildProcess::Options options = engineOptions(home_);
  options.env["XDG_DATA_HOME"] = std::nullopt;
  start(options);

  const ScanReply scanned = scan(home_.path());
  std::vector<std::string> offered;
  for (const auto& [id, item] : scanned.items) {
    offered.insert(offered.end(), item.paths.begin(), item.paths.end());
  }
  EXPECT_EQ(offered, std::vector<std::string>{live.string()});
  EXPECT_EQ(clean(scanned, itemsAt(scanned, {live})), movedAnswer(1));

  EXPECT_EQ(readFile(inTrash), "module");
  EXPECT_EQ(readFile(homeTrash() / "files/node_modules/left-pad/index.js"), "pad");
}

TEST_F(HomeTrashE2ETest, ANameTakenInTheTrashWithoutARecordIsLeftAlone) {
  // Entries left in files/ without a record, by a crash or by hand, under the
  // names of three targets: each target goes in under the next free name.
  struct Case {
    std::string name;
    fs::path target;                                   // relative to the home
    std::function<void(const fs::path& entry)> leave;  // makes the entry already there
    std::vector<std::string> remains;                  // relative to that entry, and its content
  };
  const std::vector<Case> cases = {
      {"a file", ".npm/_logs", [](const fs::path& e) { writeFile(e, "earlier"); }, {""}},
      {"an empty folder", ".cache/pip", [](const fs::path& e) { fs::create_directories(e); }, {}},
      {"a full folder",
       "code/app/node_modules",
       [](const fs::path& e) { writeFile(e / "kept/index.js", "earlier"); },
       {"kept/index.js"}},
  };
  writeFile(home_ / "code/app/package.json", "{}");
  std::vector<fs::path> targets;
  for (const Case& c : cases) {
    writeFile(home_ / c.target / "new.txt", "new " + c.name);
    c.leave(homeTrash() / "files" / c.target.filename());
    targets.push_back(home_ / c.target);
  }
  fs::create_directories(homeTrash() / "info");
  start();

  const ScanReply scanned = scan(home_.path());
  EXPECT_EQ(clean(scanned, itemsAt(scanned, targets)), movedAnswer(3));

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = c.target.filename().string();
    const fs::path earlier = homeTrash() / "files" / name;
    ASSERT_TRUE(present(earlier));
    if (c.remains.empty()) {
      EXPECT_EQ(namesIn(earlier), std::vector<std::string>{});
    }
    for (const std::string& inside : c.remains) {
      EXPECT_EQ(readFile(inside.empty() ? earlier : earlier / inside), "earlier");
    }
    EXPECT_FALSE(present(homeTrash() / "info" / (name + ".trashinfo")));
    EXPECT_EQ(readFile(homeTrash() / "files" / (name + ".2") / "new.txt"), "new " + c.name);
    EXPECT_TRUE(present(homeTrash() / "info" / (name + ".2.trashinfo")));
    EXPECT_FALSE(present(home_ / c.target));
  }
  std::vector<std::string> expected;
  for (const fs::path& target : targets) expected.push_back(target.string());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(listed(), expected);
}

TEST_F(HomeTrashE2ETest, ARecordThatCannotBeWrittenKeepsTheItemInPlace) {
  // No file may grow: the record's file can be made but not written, while
  // folders and renames still work.
  const fs::path target = home_ / ".npm/_logs";
  writeFile(target / "debug.log", "log");
  ChildProcess::Options options = engineOptions(home_);
  options.limits = {{RLIMIT_FSIZE, 0}};
  options.ignoredSignals = {SIGXFSZ};
  start(options);

  const ScanReply scanned = scan(home_.path());
  const std::string record = (homeTrash() / "info/_logs.trashinfo").string();
  EXPECT_EQ(clean(scanned, itemsAt(scanned, {target})),
            R"({"ok":true,"result":{"moved":0,"failed":[{"path":")" + target.string() +
                R"(","error":"move to Trash: )" + record + R"(: file too large"}]}})");

  EXPECT_EQ(readFile(target / "debug.log"), "log");
  EXPECT_EQ(namesIn(homeTrash() / "files"), std::vector<std::string>{});
  EXPECT_EQ(namesIn(homeTrash() / "info"), std::vector<std::string>{});
  EXPECT_EQ(listed(), std::vector<std::string>{});
}

}  // namespace
}  // namespace dravik::test
