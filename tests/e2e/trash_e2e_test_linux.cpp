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

#include "support/trash_fixture_linux.h"

namespace dravik::test {
namespace {

namespace fs = std::filesystem;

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

using TrashE2ETest = TrashFixture;

// The path of a ".trashinfo" record's Path line, decoded, when the line holds
// nothing but letters, digits, "-", "_", ".", "~", "/" and escapes "%XX" with
// upper-case hexadecimal digits; "(not strictly escaped)" otherwise.
std::string strictlyEscapedPath(const std::string& record) {
  const size_t start = record.find("\nPath=");
  if (start == std::string::npos) return "(no path)";
  const size_t from = start + 6;
  const std::string escaped = record.substr(from, record.find('\n', from) - from);
  const auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string path;
  for (size_t i = 0; i < escaped.size(); ++i) {
    const char c = escaped[i];
    const bool letterOrDigit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || hex(c) >= 0;
    if (letterOrDigit || (c != '\0' && std::strchr("-_.~/", c) != nullptr)) {
      path += c;
    } else if (c == '%' && i + 2 < escaped.size() && hex(escaped[i + 1]) >= 0 &&
               hex(escaped[i + 2]) >= 0) {
      path += static_cast<char>(hex(escaped[i + 1]) * 16 + hex(escaped[i + 2]));
      i += 2;
    } else {
      return "(not strictly escaped)";
    }
  }
  return path;
}

TEST_F(TrashE2ETest, TrashCliListsAndRestoresWhatACleanMovedToTheHomeTrash) {
  // Folders of the same name, and names that the record must encode: left
  // raw, a "%" would be read as an escape and a line break or carriage return
  // would end the record's line.
  const std::string lines = "code/two\nlines\r%41=/node_modules";
  const std::vector<fs::path> targets = {
      home_ / "code/app/node_modules",
      home_ / "code/my app %20 ü#1/node_modules",
      home_ / lines,
      home_ / ".npm/_cacache",
  };
  writeFile(home_ / "code/app/package.json", "{}");
  writeFile(home_ / "code/app/node_modules/left-pad/index.js", "one");
  writeFile(home_ / "code/my app %20 ü#1/package.json", "{}");
  writeFile(home_ / "code/my app %20 ü#1/node_modules/index.js", "two");
  writeFile((home_ / lines).parent_path() / "package.json", "{}");
  writeFile(home_ / lines / "index.js", "four");
  writeFile(home_ / ".npm/_cacache/index-v5/entry", "three");
  start();

  const ScanReply scanned = scan(home_.path());
  EXPECT_EQ(clean(scanned, itemsAt(scanned, targets)), movedAnswer(4));
  for (const fs::path& target : targets) EXPECT_FALSE(present(target)) << target;

  std::vector<std::string> expected;
  for (const fs::path& target : targets) expected.push_back(target.string());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(listed(), expected);
  // trash-cli takes most bytes raw as well; other clients read the records as
  // the Trash specification writes them, every other byte escaped.
  std::vector<std::string> recorded;
  for (const auto& record : fs::directory_iterator(homeTrash() / "info")) {
    recorded.push_back(strictlyEscapedPath(readFile(record.path())));
  }
  std::sort(recorded.begin(), recorded.end());
  EXPECT_EQ(recorded, expected);

  for (const fs::path& target : targets) restore(target);
  EXPECT_EQ(readFile(home_ / "code/app/node_modules/left-pad/index.js"), "one");
  EXPECT_EQ(readFile(home_ / "code/my app %20 ü#1/node_modules/index.js"), "two");
  EXPECT_EQ(readFile(home_ / lines / "index.js"), "four");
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
