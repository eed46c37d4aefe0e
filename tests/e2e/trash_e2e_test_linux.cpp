// Scan and clean through the built engine into a freedesktop Trash that an
// independent client, trash-cli, then lists and restores from.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/engine_env.h"
#include "support/process.h"
#include "support/scan_reply.h"
#include "support/temp_dir.h"

namespace dravik::test {
namespace {

namespace fs = std::filesystem;

bool present(const fs::path& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

bool haveTrashCli() {
  return access("/usr/bin/trash-list", X_OK) == 0 && access("/usr/bin/trash-restore", X_OK) == 0;
}

// A tmpfs mounted on `where` for the life of the object; empty error when it
// is mounted.
class TmpfsMount {
 public:
  explicit TmpfsMount(const fs::path& where) : where_(where) {
    fs::create_directories(where);
    if (mount("tmpfs", where.c_str(), "tmpfs", 0, "size=16m,mode=0755") != 0) {
      error_ = std::string("mount tmpfs: ") + std::strerror(errno);
    }
  }
  ~TmpfsMount() {
    if (error_.empty()) umount2(where_.c_str(), MNT_DETACH);
  }
  TmpfsMount(const TmpfsMount&) = delete;
  TmpfsMount& operator=(const TmpfsMount&) = delete;
  const std::string& error() const { return error_; }

 private:
  fs::path where_;
  std::string error_;
};

#define NEED_MOUNT(mounted)                                                        \
  do {                                                                             \
    if (!(mounted).error().empty())                                                \
      GTEST_SKIP() << "a second file system is needed, and " << (mounted).error(); \
  } while (0)

class TrashE2ETest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!haveTrashCli()) GTEST_SKIP() << "trash-cli is not installed (scripts/install-deps)";
  }
  void TearDown() override {
    if (!child_) return;
    child_->closeInput();
    EXPECT_EQ(child_->wait(), 0);
    EXPECT_EQ(child_->readAllError(), "");
  }
  void start() {
    child_ = ChildProcess::start(engineExecutable(), engineOptions(home_));
    ASSERT_NE(child_, nullptr);
  }
  std::string ask(const std::string& line) {
    if (!child_->writeInput(line + "\n")) return "(not written)";
    return child_->readLine().value_or("(no answer)");
  }
  ScanReply scan(const fs::path& root) {
    return parseScanReply(ask(R"({"action":"scan","root":")" + root.string() + R"("})"));
  }
  std::string clean(const ScanReply& scan, const std::vector<std::string>& ids) {
    std::string list;
    for (const std::string& id : ids) list += (list.empty() ? "\"" : ",\"") + id + "\"";
    return ask(R"({"action":"clean","scanId":")" + scan.id + R"(","ids":[)" + list + "]}");
  }
  // The ids of the items whose only entries are `paths`, in order; fails the
  // test for a path that is no item.
  std::vector<std::string> itemsAt(const ScanReply& scan, const std::vector<fs::path>& paths) {
    std::vector<std::string> ids;
    for (const fs::path& path : paths) {
      ids.push_back(itemWithPath(scan, path.string()));
      EXPECT_NE(ids.back(), "") << "no item for " << path;
    }
    return ids;
  }
  // trash-cli as the engine's user runs it.
  RunResult trashCli(const std::string& tool, const std::vector<std::string>& args = {},
                     const std::string& input = "") {
    ChildProcess::Options options = engineOptions(home_);
    options.args = args;
    options.workingDirectory = home_.str();
    return runProcess("/usr/bin/" + tool, options, input);
  }
  // The original paths that trash-list shows, sorted.
  // What the Trash holds from this test's own folder: trash-list reads every
  // mounted volume's Trash, including those of tests running beside this one.
  std::vector<std::string> listed() {
    const RunResult run = trashCli("trash-list");
    const std::string own = home_.path().string() + "/";
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<std::string> paths;
    size_t at = 0;
    while (at < run.out.size()) {
      size_t end = run.out.find('\n', at);
      if (end == std::string::npos) end = run.out.size();
      const std::string line = run.out.substr(at, end - at);
      at = end + 1;
      // "YYYY-MM-DD hh:mm:ss /original/path"
      if (line.size() > 20 && line[19] == ' ' && line.compare(20, own.size(), own) == 0) {
        paths.push_back(line.substr(20));
      }
    }
    std::sort(paths.begin(), paths.end());
    return paths;
  }
  void restore(const fs::path& original) {
    const RunResult run = trashCli("trash-restore", {original.string()}, "0\n");
    EXPECT_EQ(run.status, 0) << run.out << run.err;
  }

  TempDir home_;
  std::unique_ptr<ChildProcess> child_;
};

TEST_F(TrashE2ETest, TrashCliListsAndRestoresWhatACleanMovedToTheHomeTrash) {
  // Two folders of the same name, and names that the record must encode.
  const std::vector<fs::path> targets = {
      home_ / "code/app/node_modules",
      home_ / "code/my app %20 ü#1/node_modules",
      home_ / ".npm/_cacache",
  };
  writeFile(home_ / "code/app/package.json", "{}");
  writeFile(home_ / "code/app/node_modules/left-pad/index.js", "one");
  writeFile(home_ / "code/my app %20 ü#1/package.json", "{}");
  writeFile(home_ / "code/my app %20 ü#1/node_modules/index.js", "two");
  writeFile(home_ / ".npm/_cacache/index-v5/entry", "three");
  start();

  const ScanReply scanned = scan(home_.path());
  EXPECT_EQ(clean(scanned, itemsAt(scanned, targets)),
            R"({"ok":true,"result":{"moved":3,"failed":[]}})");
  for (const fs::path& target : targets) EXPECT_FALSE(present(target)) << target;

  std::vector<std::string> expected;
  for (const fs::path& target : targets) expected.push_back(target.string());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(listed(), expected);

  for (const fs::path& target : targets) restore(target);
  EXPECT_EQ(readFile(home_ / "code/app/node_modules/left-pad/index.js"), "one");
  EXPECT_EQ(readFile(home_ / "code/my app %20 ü#1/node_modules/index.js"), "two");
  EXPECT_EQ(readFile(home_ / ".npm/_cacache/index-v5/entry"), "three");
  EXPECT_EQ(listed(), std::vector<std::string>{});
}

TEST_F(TrashE2ETest, AnItemOnAnotherFileSystemGoesToThatVolumesTrash) {
  const fs::path volume = home_ / "volume";
  const TmpfsMount mounted(volume);
  NEED_MOUNT(mounted);
  const fs::path target = volume / "work/site/node_modules";
  writeFile(volume / "work/site/package.json", "{}");
  writeFile(target / "react/index.js", "module");
  start();

  const ScanReply scanned = scan(volume / "work");
  EXPECT_EQ(clean(scanned, itemsAt(scanned, {target})),
            R"({"ok":true,"result":{"moved":1,"failed":[]}})");

  EXPECT_FALSE(present(target));
  const fs::path trash = volume / (".Trash-" + std::to_string(getuid()));
  EXPECT_EQ(readFile(trash / "files/node_modules/react/index.js"), "module");
  // The volume's Trash names the item relative to the volume's top folder.
  EXPECT_NE(readFile(trash / "info/node_modules.trashinfo").find("\nPath=work/site/node_modules\n"),
            std::string::npos);
  EXPECT_FALSE(present(home_ / ".local/share/Trash/files/node_modules"));
  EXPECT_EQ(listed(), std::vector<std::string>{target.string()});

  restore(target);
  EXPECT_EQ(readFile(target / "react/index.js"), "module");
  EXPECT_EQ(listed(), std::vector<std::string>{});
}

TEST_F(TrashE2ETest, AFolderWithAFileSystemMountedInsideStays) {
  writeFile(home_ / "code/app/package.json", "{}");
  const fs::path target = home_ / "code/app/node_modules";
  writeFile(target / "left-pad/index.js", "module");
  writeFile(home_ / ".npm/_cacache/index-v5/entry", "cached");
  start();
  const ScanReply scanned = scan(home_.path());
  const std::vector<std::string> ids = itemsAt(scanned, {target, home_ / ".npm/_cacache"});

  // Mounted after the scan, deep inside the reviewed folder.
  const TmpfsMount mounted(target / "left-pad/data");
  NEED_MOUNT(mounted);
  writeFile(target / "left-pad/data/other.txt", "another file system");

  EXPECT_EQ(clean(scanned, ids), R"({"ok":true,"result":{"moved":1,"failed":[{"path":")" +
                                     target.string() +
                                     R"(","error":"a file system is mounted inside the folder: )" +
                                     (target / "left-pad/data").string() + R"("}]}})");
  EXPECT_EQ(readFile(target / "left-pad/index.js"), "module");
  EXPECT_EQ(readFile(target / "left-pad/data/other.txt"), "another file system");
  EXPECT_FALSE(present(home_ / ".local/share/Trash/files/node_modules"));
  EXPECT_FALSE(present(home_ / ".local/share/Trash/info/node_modules.trashinfo"));
}

}  // namespace
}  // namespace dravik::test
