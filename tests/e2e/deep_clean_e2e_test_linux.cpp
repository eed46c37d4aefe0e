// Items far deeper than the open-file limit or the path limit, scanned and
// cleaned through the built engine: they move like any other, and what keeps
// one from moving is said with its path cut to a readable length.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <system_error>

#include "base/lexical_path.h"
#include "platform/handle.h"
#include "support/engine_env.h"
#include "support/mount_linux.h"
#include "support/process.h"
#include "support/scan_reply.h"
#include "support/temp_dir.h"

namespace dravik::test {
namespace {

namespace fs = std::filesystem;

// Wraps what `top`/"d" holds in `levels` more folders named "d", from the
// bottom up, so that every call works on a short path.
void deepen(const fs::path& top, int levels) {
  const fs::path chain = top / "d";
  const fs::path next = top / "next";
  for (int level = 0; level < levels; ++level) {
    fs::create_directory(next);
    fs::rename(chain, next / "d");
    fs::rename(next, chain);
  }
}

// Takes the chain apart from the top, again on short paths only.
void removeChain(const fs::path& top) {
  const fs::path chain = top / "d";
  const fs::path rest = top / "rest";
  std::error_code ignored;
  while (fs::is_directory(chain / "d", ignored)) {
    fs::rename(chain / "d", rest, ignored);
    fs::remove_all(chain, ignored);
    fs::rename(rest, chain, ignored);
  }
  fs::remove_all(top, ignored);
}

// The bottom folder of the chain, opened one level at a time.
platform::OwnedHandle openBottom(const fs::path& top, int levels) {
  platform::OwnedHandle folder(::open((top / "d").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  for (int level = 0; level < levels && folder.valid(); ++level) {
    folder = platform::OwnedHandle(openat(folder.get(), "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  }
  return folder;
}

struct DeepCase {
  int levels;
  uint64_t openFiles;  // the engine's hard limit; 0 leaves it as it is
  bool mountInside;    // a file system is mounted inside a second project after the scan
};

void PrintTo(const DeepCase& c, std::ostream* out) {
  *out << c.levels << " levels";
}

class DeepCleanE2ETest : public ::testing::TestWithParam<DeepCase> {};

TEST_P(DeepCleanE2ETest, AProjectDeeperThanTheLimitsIsOfferedAndMoved) {
  const DeepCase c = GetParam();
  TempDir home;
  const fs::path top = home / "deep";
  writeFile(top / "d/app/package.json", "{}");
  writeFile(top / "d/app/node_modules/left-pad/index.js", "module");
  writeFile(top / "d/other/package.json", "{}");
  writeFile(top / "d/other/node_modules/mnt/index.js", "module");
  deepen(top, c.levels);
  std::string bottom = (top / "d").string();
  for (int level = 0; level < c.levels; ++level) bottom += "/d";
  const std::string modules = bottom + "/app/node_modules";
  const std::string otherModules = bottom + "/other/node_modules";

  ChildProcess::Options options = engineOptions(home);
  if (c.openFiles != 0) options.limits = {{RLIMIT_NOFILE, c.openFiles}};
  const auto child = ChildProcess::start(engineExecutable(), options);
  ASSERT_NE(child, nullptr);
  const auto ask = [&](const std::string& line) {
    if (!child->writeInput(line + "\n")) return std::string("(not written)");
    return child->readLine().value_or("(no answer)");
  };
  const ScanReply scan = parseScanReply(ask(R"({"action":"scan"})"));
  const std::string item = itemWithPath(scan, modules);
  const std::string other = itemWithPath(scan, otherModules);
  ASSERT_FALSE(item.empty());
  ASSERT_FALSE(other.empty());
  ASSERT_TRUE(scan.items.at(item).cleanable);
  ASSERT_TRUE(scan.items.at(other).cleanable);

  // A file system mounted inside the other project would go along into the
  // Trash: that project stays, and the message names the mount short enough
  // to read.
  std::string expected = R"({"ok":true,"result":{"moved":1,"failed":[]}})";
  std::string selected = R"([")" + item + R"("])";
  const platform::OwnedHandle deepest = openBottom(top, c.levels);
  ASSERT_TRUE(deepest.valid());
  std::optional<Mounted> mounted;
  if (c.mountInside) {
    const std::string mountPoint = otherModules + "/mnt";
    mounted.emplace("tmpfs",
                    "/proc/self/fd/" + std::to_string(deepest.get()) + "/other/node_modules/mnt",
                    "tmpfs", 0, "size=1m");
    if (!mounted->ok()) GTEST_SKIP() << "no file system could be mounted: " << mounted->error();
    const std::string shown = paths::shortened(mountPoint);
    EXPECT_LE(shown.size(), paths::shownPathBytes);
    selected = R"([")" + item + R"(",")" + other + R"("])";
    expected = R"({"ok":true,"result":{"moved":1,"failed":[{"path":")" + otherModules +
               R"(","error":"a file system is mounted inside the folder: )" + shown + R"("}]}})";
  }

  EXPECT_EQ(withoutFreeBytes(
                ask(R"({"action":"clean","scanId":")" + scan.id + R"(","ids":)" + selected + "}")),
            expected);
  const fs::path trash = home / ".local/share/Trash";
  EXPECT_EQ(readFile(trash / "files/node_modules/left-pad/index.js"), "module");
  EXPECT_NE(readFile(trash / "info/node_modules.trashinfo").find("\nPath=" + modules + "\n"),
            std::string::npos);
  EXPECT_EQ(faccessat(deepest.get(), "app", F_OK, AT_SYMLINK_NOFOLLOW), 0);
  EXPECT_NE(faccessat(deepest.get(), "app/node_modules", F_OK, AT_SYMLINK_NOFOLLOW), 0);
  EXPECT_EQ(faccessat(deepest.get(), "other/node_modules/mnt", F_OK, AT_SYMLINK_NOFOLLOW), 0);
  child->closeInput();
  EXPECT_EQ(child->wait(), 0);
  EXPECT_EQ(child->readAllError(), "");
  mounted.reset();
  removeChain(top);
}

// 1,400 levels hold more folders than 1,024 descriptors and make a path of
// 2,800 bytes; 3,000 levels make one longer than the system takes at once.
INSTANTIATE_TEST_SUITE_P(Depths, DeepCleanE2ETest,
                         ::testing::Values(DeepCase{1400, 1024, false}, DeepCase{3000, 0, false},
                                           DeepCase{3000, 0, true}),
                         [](const ::testing::TestParamInfo<DeepCase>& info) {
                           return std::to_string(info.param.levels) + "Levels" +
                                  (info.param.mountInside ? "AndAMountInside" : "");
                         });

}  // namespace
}  // namespace dravik::test
