// The guard that keeps deleting calls out of the engine, its benchmarks and
// tools: it passes the tree as it is, catches a call planted in a copy of it,
// and refuses an allowance for a file that is not there.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/temp_dir.h"

namespace dravik::test {
namespace {

namespace fs = std::filesystem;

// Runs the guard script of the real source tree and passes the tree to examine as its argument, so
// a planted copy is judged by the same script as the tree itself. Callers read the verdict from
// the exit status and the findings from the error text.
RunResult checkTree(const fs::path& tree) {
  ChildProcess::Options options;
  options.args = {std::string(DRAVIK_SOURCE_DIR) + "/scripts/check-no-delete", tree.string()};
  return runProcess("/bin/bash", options, "");
}

// Examines the source tree in place. The error text must be empty as well, so a guard that exits
// with 0 but still prints a complaint fails here.
TEST(CheckNoDeleteTest, TheSourceTreePasses) {
  const RunResult run = checkTree(DRAVIK_SOURCE_DIR);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
}

TEST(CheckNoDeleteTest, PlantedCallsAreCaughtAndAllowedOnesPass) {
  struct Case {
    std::string file;  // relative to the copied tree
    std::string line;
    bool caught;
  };
  const std::vector<Case> cases = {
      {"src/engine/clean.cpp", "  std::filesystem::remove_all(path, ignored);", true},
      {"src/engine/clean.cpp", "  fs::remove (path);", true},
      {"src/engine/clean.cpp", "  ::remove(path.c_str());", true},
      {"src/engine/clean.cpp", "  if (::unlink(path.c_str()) != 0) return fail(\"x\");", true},
      {"src/engine/clean.cpp", "  unlinkat(dir, name, AT_REMOVEDIR);", true},
      {"src/engine/clean.cpp", "  rmdir(path.c_str());", true},
      {"src/engine/clean.cpp", "  g_file_delete(file, nullptr, &error);", true},
      {"src/engine/clean.cpp", "  auto drop = &::unlink;", true},
      {"src/platform/new_windows.cpp", "  DeleteFileW(wide.c_str());", true},
      {"src/platform/new_windows.cpp", "  RemoveDirectoryW(wide.c_str());", true},
      {"src/platform/new_windows.cpp", "  SHFileOperationW(&operation);", true},
      {"src/platform/new_windows.cpp", "  flags |= FILE_FLAG_DELETE_ON_CLOSE;", true},
      {"src/platform/new_windows.cpp", "  operation->DeleteItem(item, nullptr);", true},
      // Benchmarks and tools are held to the same rule.
      {"bench/scan/scan_bench.cpp", "    fs::remove_all(root, ignored);", true},
      {"bench/new/new_bench.cpp", "  std::filesystem::remove(folder);", true},
      {"tools/dravik-catalog/main.cpp", "  std::filesystem::remove_all(output);", true},
      {"tools/dravik-catalog/tool_platform_windows.cpp", "  DeleteFileW(path.c_str());", true},
      // An allowed file lets through only its allowed line, by what it removes.
      {"src/platform/file_io_windows.cpp", "  DeleteFileW(toWide(other).c_str());", true},
      {"src/platform/file_io_posix.cpp",
       "  if (!renamed_ && !path_.empty()) ::unlink(path_.c_str());", false},
      {"src/platform/file_io_posix.cpp",
       "  if (!renamed_ && !path_.empty()) ::unlink(target.c_str());", true},
      {"src/platform/file_io_posix.cpp", "  if (!renamed_) std::filesystem::remove_all(dir);",
       true},
      {"src/trash/trash_linux.cpp", "  unlinkat(infoFolder, record.c_str(), 0);", false},
      {"src/trash/trash_linux.cpp", "  std::filesystem::remove_all(userPath);", true},
      {"src/trash/trash_linux.cpp", "  unlinkat(infoFolder, userPath.c_str(), 0);", true},
      {"src/trash/trash_linux.cpp",
       "  unlinkat(infoFolder, record.c_str(), 0); ::remove(dir.c_str());", true},
      {"src/trash/trash_space_linux.cpp", "  if (!written) unlinkat(trash, temporary.c_str(), 0);",
       false},
      // The cache itself, or the new version taken without a failure, is no
      // temporary file.
      {"src/trash/trash_space_linux.cpp", "  if (!written) unlinkat(trash, name.c_str(), 0);",
       true},
      {"src/trash/trash_space_linux.cpp", "  unlinkat(trash, temporary.c_str(), 0);", true},
      // A file that moved away keeps no allowance under its old name.
      {"src/catalog/atomic_write.cpp", "  ::remove(temporary.c_str());", true},
      {"src/engine/clean.cpp", "  line.remove_prefix(1);", false},
      {"src/engine/clean.cpp", "  // nothing here removes a file; the mover takes it", false},
      {"src/engine/clean.cpp", "  HRESULT preDeleteItem(DWORD flags);", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + ": " + c.line);
    const TempDir tree;
    for (const char* folder : {"src", "bench", "tools"}) {
      fs::copy(fs::path(DRAVIK_SOURCE_DIR) / folder, tree / folder, fs::copy_options::recursive);
    }
    const fs::path planted = tree / c.file;
    std::string text = fs::exists(planted) ? readFile(planted) : "";
    writeFile(planted, text + "\n" + c.line + "\n");

    const RunResult run = checkTree(tree.path());

    EXPECT_EQ(run.status, c.caught ? 1 : 0) << run.err;
    EXPECT_EQ(run.err.find(c.file + ":") != std::string::npos, c.caught) << run.err;
  }
}

TEST(CheckNoDeleteTest, AnAllowedEntryForAMissingFileFails) {
  const TempDir tree;
  for (const char* folder : {"src", "bench", "tools"}) {
    fs::copy(fs::path(DRAVIK_SOURCE_DIR) / folder, tree / folder, fs::copy_options::recursive);
  }
  // Deletes from the copy only. If the file were already absent, fs::remove would return false
  // without throwing.
  fs::remove(tree / "src/trash/trash_linux.cpp");

  const RunResult run = checkTree(tree.path());

  EXPECT_EQ(run.status, 1) << run.err;
  // Status 1 is also what a caught call gives, so the message is what proves that the stale
  // allowance was the cause.
  EXPECT_NE(run.err.find("names a file that does not exist: src/trash/trash_linux.cpp"),
            std::string::npos)
      << run.err;
}

TEST(CheckNoDeleteTest, ATreeWithoutSourcesIsAnError) {
  const TempDir tree;
  const RunResult run = checkTree(tree.path());
  // Status 2 keeps a wrong or empty path apart from both a pass (0) and a finding (1).
  EXPECT_EQ(run.status, 2);
}

}  // namespace
}  // namespace dravik::test
