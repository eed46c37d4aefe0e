#pragma once

// The built engine with a private home, cleaning into freedesktop Trash
// folders that an independent client, trash-cli, then lists and restores from.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/scan_reply.h"
#include "support/temp_dir.h"

namespace dravik::test {

// Whether anything, even a dangling link, is at `path`.
bool present(const std::filesystem::path& path);

// The answer to a clean that moved `moved` targets and failed none.
std::string movedAnswer(int moved);

// Skips a test when trash-cli is missing (scripts/install-deps installs it).
class TrashFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  // The engine must have ended cleanly, without a word on standard error.
  void TearDown() override;

  // Starts the engine with the options of engineOptions(home_), or `options`.
  void start();
  void start(const ChildProcess::Options& options);
  std::string ask(const std::string& line);
  ScanReply scan(const std::filesystem::path& root);
  std::string clean(const ScanReply& scan, const std::vector<std::string>& ids);
  // The ids of the items whose only entries are `paths`, in order; fails the
  // test for a path that is no item.
  std::vector<std::string> itemsAt(const ScanReply& scan,
                                   const std::vector<std::filesystem::path>& paths);

  // trash-cli as the engine's user runs it.
  RunResult trashCli(const std::string& tool, const std::vector<std::string>& args = {},
                     const std::string& input = "");
  // The original paths that trash-list shows from this test's own folder,
  // sorted: it reads every mounted volume's Trash, including those of tests
  // running beside this one.
  std::vector<std::string> listed();
  void restore(const std::filesystem::path& original);

  // The home Trash folder of engineOptions(home_).
  std::filesystem::path homeTrash() const { return home_ / ".local/share/Trash"; }

  TempDir home_;
  std::unique_ptr<ChildProcess> child_;
};

}  // namespace dravik::test
