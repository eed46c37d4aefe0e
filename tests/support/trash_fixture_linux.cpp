#include "support/trash_fixture_linux.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "support/engine_env.h"

namespace dravik::test {
namespace {

namespace fs = std::filesystem;

bool haveTrashCli() {
  return access("/usr/bin/trash-list", X_OK) == 0 && access("/usr/bin/trash-restore", X_OK) == 0;
}

// "YYYY-MM-DD hh:mm:ss ", or its unknown form "????-??-?? ??:??:?? ".
bool startsWithTime(const std::string& line) {
  return line.size() > 20 && line[4] == '-' && line[7] == '-' && line[10] == ' ' &&
         line[13] == ':' && line[16] == ':' && line[19] == ' ';
}

}  // namespace

bool present(const fs::path& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

std::string movedAnswer(int moved) {
  return R"({"ok":true,"result":{"moved":)" + std::to_string(moved) + R"(,"failed":[]}})";
}

void TrashFixture::SetUp() {
  if (!haveTrashCli()) GTEST_SKIP() << "trash-cli is not installed (scripts/install-deps)";
}

void TrashFixture::TearDown() {
  if (!child_) return;
  child_->closeInput();
  EXPECT_EQ(child_->wait(), 0);
  EXPECT_EQ(child_->readAllError(), "");
}

void TrashFixture::start() {
  start(engineOptions(home_));
}

void TrashFixture::start(const ChildProcess::Options& options) {
  child_ = ChildProcess::start(engineExecutable(), options);
  ASSERT_NE(child_, nullptr);
}

std::string TrashFixture::ask(const std::string& line) {
  if (!child_->writeInput(line + "\n")) return "(not written)";
  return child_->readLine().value_or("(no answer)");
}

ScanReply TrashFixture::scan(const fs::path& root) {
  return parseScanReply(ask(R"({"action":"scan","root":")" + root.string() + R"("})"));
}

std::string TrashFixture::clean(const ScanReply& scan, const std::vector<std::string>& ids) {
  std::string list;
  for (const std::string& id : ids) list += (list.empty() ? "\"" : ",\"") + id + "\"";
  return withoutFreeBytes(
      ask(R"({"action":"clean","scanId":")" + scan.id + R"(","ids":[)" + list + "]}"));
}

std::vector<std::string> TrashFixture::itemsAt(const ScanReply& scan,
                                               const std::vector<fs::path>& paths) {
  std::vector<std::string> ids;
  for (const fs::path& path : paths) {
    ids.push_back(itemWithPath(scan, path.string()));
    EXPECT_NE(ids.back(), "") << "no item for " << path;
  }
  return ids;
}

RunResult TrashFixture::trashCli(const std::string& tool, const std::vector<std::string>& args,
                                 const std::string& input) {
  ChildProcess::Options options = engineOptions(home_);
  options.args = args;
  options.workingDirectory = home_.str();
  return runProcess("/usr/bin/" + tool, options, input);
}

std::vector<std::string> TrashFixture::listed() {
  const RunResult run = trashCli("trash-list");
  EXPECT_EQ(run.status, 0) << run.err;
  // One entry a line, "YYYY-MM-DD hh:mm:ss /original/path"; a line that does
  // not start with a time continues a path that holds a line feed.
  std::vector<std::string> entries;
  size_t at = 0;
  while (at < run.out.size()) {
    size_t end = run.out.find('\n', at);
    if (end == std::string::npos) end = run.out.size();
    const std::string line = run.out.substr(at, end - at);
    at = end + 1;
    if (startsWithTime(line) || entries.empty()) {
      entries.push_back(line);
    } else {
      entries.back() += "\n" + line;
    }
  }
  const std::string own = home_.path().string() + "/";
  std::vector<std::string> paths;
  for (const std::string& entry : entries) {
    if (startsWithTime(entry) && entry.compare(20, own.size(), own) == 0) {
      paths.push_back(entry.substr(20));
    }
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

void TrashFixture::restore(const fs::path& original) {
  const RunResult run = trashCli("trash-restore", {original.string()}, "0\n");
  EXPECT_EQ(run.status, 0) << run.out << run.err;
}

}  // namespace dravik::test
