// A clean in the built engine that runs out of memory once its first item is
// in the Trash: the answer still says what moved and what did not.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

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

TEST(CleanMemoryE2ETest, MemoryShortAfterTheFirstMoveIsAnsweredWithWhatMoved) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer's own allocator comes before any preloaded one";
#endif
  TempDir home;
  writeFile(home / ".npm/_cacache/index-v5/entry", "cached");
  writeFile(home / ".cache/pip/http/blob", "wheel");
  // A project whose path alone needs more memory than the first move gives
  // back, so that its re-check is the first thing memory is short for.
  fs::path project = home / "code";
  for (int level = 0; level < 12; ++level)
    project /= std::string(200, static_cast<char>('a' + level));
  writeFile(project / "package.json", "{}");
  writeFile(project / "node_modules/left-pad/index.js", "module");

  ChildProcess::Options options = engineOptions(home);
  options.env["LD_PRELOAD"] = DRAVIK_MEMORY_AFTER_MOVE;
  const auto child = ChildProcess::start(engineExecutable(), options);
  ASSERT_NE(child, nullptr);
  const auto ask = [&](const std::string& line) {
    if (!child->writeInput(line + "\n")) return std::string("(not written)");
    return child->readLine().value_or("(no answer)");
  };
  const ScanReply scan = parseScanReply(ask(R"({"action":"scan"})"));
  const std::string npm = itemWithPath(scan, (home / ".npm/_cacache").string());
  const std::string pip = itemWithPath(scan, (home / ".cache/pip").string());
  const std::string modules = (project / "node_modules").string();
  const std::string deep = itemWithPath(scan, modules);
  ASSERT_FALSE(npm.empty());
  ASSERT_FALSE(pip.empty());
  ASSERT_FALSE(deep.empty());

  EXPECT_EQ(withoutFreeBytes(ask(R"({"action":"clean","scanId":")" + scan.id + R"(","ids":[")" +
                                 npm + R"(",")" + deep + R"(",")" + pip + R"("]})")),
            R"({"ok":true,"result":{"moved":1,"failed":[{"path":")" + modules +
                R"(","error":"not enough memory"},{"path":")" + (home / ".cache/pip").string() +
                R"(","error":"not enough memory"}]}})");
  EXPECT_FALSE(present(home / ".npm/_cacache"));
  EXPECT_EQ(readFile(home / ".local/share/Trash/files/_cacache/index-v5/entry"), "cached");
  EXPECT_EQ(readFile(project / "node_modules/left-pad/index.js"), "module");
  EXPECT_EQ(readFile(home / ".cache/pip/http/blob"), "wheel");
  child->closeInput();
  EXPECT_EQ(child->wait(), 0);
  EXPECT_EQ(child->readAllError(), "");
}

}  // namespace
}  // namespace dravik::test
