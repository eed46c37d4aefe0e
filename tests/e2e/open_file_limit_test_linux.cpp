// The engine raises its soft open-file limit to the hard one as it starts, so a
// deep walk can keep its folders open; under a low hard limit it walks with
// fewer folders open and gives the same answer.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "support/engine_env.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace dravik::test {
namespace {

namespace fs = std::filesystem;

// The process id of this process's child running `program`, or 0.
pid_t childRunning(const std::string& program) {
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    const size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(line.substr(close + 2));
    char state = 0;
    pid_t parent = 0;
    fields >> state >> parent;
    std::error_code error;
    if (parent == getpid() && fs::read_symlink(entry.path() / "exe", error) == program) {
      return static_cast<pid_t>(std::stol(name));
    }
  }
  return 0;
}

// The soft and hard "Max open files" of a process, as /proc shows them.
std::string openFileLimits(pid_t pid) {
  std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
  for (std::string line; std::getline(limits, line);) {
    if (!line.starts_with("Max open files")) continue;
    std::istringstream fields(line.substr(std::string("Max open files").size()));
    std::string soft, hard;
    fields >> soft >> hard;
    return soft + " " + hard;
  }
  return "";
}

TEST(OpenFileLimitTest, TheSoftLimitIsRaisedToTheHardOneAtStart) {
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  if (saved.rlim_max <= 256) GTEST_SKIP() << "the hard limit leaves nothing to raise";
  const std::string program = fs::canonical(engineExecutable()).string();
  TempDir home;

  // The child inherits the lowered limit from this process.
  rlimit lowered = saved;
  lowered.rlim_cur = 256;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
  auto child = ChildProcess::start(program, engineOptions(home));
  setrlimit(RLIMIT_NOFILE, &saved);
  ASSERT_TRUE(child);
  // An answer shows the engine is past its start.
  ASSERT_TRUE(child->writeInput("not json\n"));
  ASSERT_TRUE(child->readLine());
  const pid_t pid = childRunning(program);
  ASSERT_NE(pid, 0);
  const std::string hard =
      saved.rlim_max == RLIM_INFINITY ? "unlimited" : std::to_string(saved.rlim_max);
  const std::string limits = openFileLimits(pid);
  child->closeInput();
  EXPECT_EQ(child->wait(), 0);
  if (saved.rlim_max == RLIM_INFINITY) {
    EXPECT_NE(limits, "256 unlimited") << limits;
  } else {
    EXPECT_EQ(limits, hard + " " + hard);
  }
}

// A scan answer without what differs from one scan to the next.
std::string withoutScanId(const std::string& line) {
  static const std::regex varying(R"re("(scanId|freeBytes|totalBytes)":("[0-9a-f]*"|[0-9]+))re");
  return std::regex_replace(line, varying, "");
}

TEST(OpenFileLimitTest, ALowHardLimitGivesTheSameAnswer) {
  TempDir home;
  // Wide folders several levels deep, so that every walk thread holds
  // several folders open at once; a project and a cache to recommend.
  for (int a = 0; a < 6; ++a) {
    for (int b = 0; b < 6; ++b) {
      for (int c = 0; c < 6; ++c) {
        for (int d = 0; d < 4; ++d) {
          const fs::path leaf = fs::path(std::to_string(a)) / std::to_string(b) /
                                std::to_string(c) / std::to_string(d);
          writeFile(home.path() / "code/app/node_modules" / leaf / "index.js", "x");
          writeFile(home.path() / ".npm/_cacache" / leaf / "blob", "yy");
          writeFile(home.path() / "data" / leaf / "file", "zzz");
        }
      }
    }
  }
  writeFile(home.path() / "code/app/package.json", "{}");
  const std::string request = R"({"action":"scan"})"
                              "\n";

  const RunResult unlimited = runProcess(engineExecutable(), engineOptions(home), request);
  ASSERT_EQ(unlimited.status, 0) << unlimited.err;
  const std::string expected = withoutScanId(unlimited.out);
  ASSERT_NE(expected.find(R"("ok":true)"), std::string::npos) << unlimited.out;
  ASSERT_NE(expected.find(R"("skipped":0)"), std::string::npos) << unlimited.out;

  for (const uint64_t limit : {40, 16, 12}) {
    SCOPED_TRACE("open-file limit " + std::to_string(limit));
    ChildProcess::Options options = engineOptions(home);
    options.limits = {{RLIMIT_NOFILE, limit}};
    const RunResult limited = runProcess(engineExecutable(), options, request);
    ASSERT_EQ(limited.status, 0) << limited.err;
    EXPECT_EQ(withoutScanId(limited.out), expected);
  }
}

}  // namespace
}  // namespace dravik::test
