// The engine under a tight address-space limit, as a machine short of memory
// or a process limit leaves it: whatever the limit, it answers or fails with a
// clear message and a documented status, and never dies by a signal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/engine_env.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace dravik::test {
namespace {

constexpr const char* unknownLine = R"({"ok":false,"error":"unknown desktop operation"})";
constexpr const char* invalidLine = R"({"ok":false,"error":"invalid desktop request"})";
constexpr const char* memoryLine =
    R"({"ok":false,"error":"not enough memory to handle the request"})";

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t feed; (feed = text.find('\n', start)) != std::string::npos; start = feed + 1) {
    out.push_back(text.substr(start, feed - start));
  }
  return out;
}

TEST(ResourceLimits, ATightAddressSpaceNeverEndsTheEngineBySignal) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than these limits allow";
#endif
  TempDir home;
  // A line within the length limit whose document takes several megabytes.
  std::string big = "[";
  for (int i = 0; i < 120000; ++i) big += "0,";
  big += "0]";
  const std::string input = "{}\n" + big + "\n{}\n";

  bool answeredAll = false;
  bool answeredShortOfMemory = false;
  for (uint64_t megabytes = 16; megabytes <= 192; megabytes += 4) {
    SCOPED_TRACE(std::to_string(megabytes) + " MiB");
    ChildProcess::Options options = engineOptions(home);
    options.limits = {{RLIMIT_AS, megabytes << 20}};
    const RunResult run = runProcess(engineExecutable(), options, input);
    const std::vector<std::string> out = lines(run.out);
    if (run.status == 127) continue;  // the loader could not map the program
    ASSERT_LT(run.status, 128) << "ended by a signal; standard error: " << run.err;
    if (run.status == 1 && (out.empty() || out[0] != unknownLine)) {
      // Too little memory to start: one failure line, as for any start-up
      // failure. Standard error may hold what a library said as it loaded
      // (GnuTLS does when its own start-up finds no memory).
      ASSERT_EQ(out.size(), 1u) << run.out << run.err;
      EXPECT_TRUE(out[0].starts_with(R"({"ok":false,"error":")")) << out[0];
      continue;
    }
    if (run.status == 1) {
      // Too little memory to hold the long line: a read failure.
      EXPECT_TRUE(run.err.starts_with("read standard input: not enough memory")) << run.err;
      continue;
    }
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    ASSERT_EQ(out.size(), 3u) << run.out;
    EXPECT_EQ(out[0], unknownLine);
    EXPECT_TRUE(out[1] == invalidLine || out[1] == memoryLine) << out[1];
    EXPECT_EQ(out[2], unknownLine);
    answeredAll = true;
    answeredShortOfMemory = answeredShortOfMemory || out[1] == memoryLine;
  }
  EXPECT_TRUE(answeredAll);
  EXPECT_TRUE(answeredShortOfMemory);
}

TEST(ResourceLimits, MemoryShortOnAWalkThreadIsAnsweredAndTheEngineGoesOn) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer reserves more address space than these limits allow";
#endif
  TempDir home;
  // Large listings, several at once on the walk's threads.
  for (int folder = 0; folder < 8; ++folder) {
    const std::filesystem::path dir = home.path() / "big" / std::to_string(folder);
    std::filesystem::create_directories(dir);
    for (int entry = 0; entry < 30000; ++entry) {
      const std::string name =
          (dir / ("entry-with-a-longer-name-" + std::to_string(entry))).string();
      const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
      ASSERT_GE(fd, 0) << name;
      ::close(fd);
    }
  }
  const std::string input = R"({"action":"scan"})"
                            "\n{}\n";

  bool scanned = false;
  bool answeredShortOfMemory = false;
  for (uint64_t megabytes = 34; megabytes <= 160; megabytes += 6) {
    SCOPED_TRACE(std::to_string(megabytes) + " MiB");
    ChildProcess::Options options = engineOptions(home);
    options.limits = {{RLIMIT_AS, megabytes << 20}};
    const RunResult run = runProcess(engineExecutable(), options, input);
    if (run.status == 127) continue;  // the loader could not map the program
    ASSERT_LT(run.status, 128) << "ended by a signal; standard error: " << run.err;
    const std::vector<std::string> out = lines(run.out);
    if (run.status == 1) {
      // Too little memory to start: one failure line, as for any start-up failure.
      ASSERT_EQ(out.size(), 1u) << run.out;
      EXPECT_TRUE(out[0].starts_with(R"({"ok":false,"error":")")) << out[0];
      continue;
    }
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(out.size(), 2u) << run.out;
    if (out[0] == memoryLine) {
      answeredShortOfMemory = true;
    } else {
      EXPECT_TRUE(out[0].starts_with(R"({"ok":true,"result":{"scanId":")")) << out[0];
      scanned = true;
    }
    // Still serving after the failure.
    EXPECT_EQ(out[1], unknownLine);
  }
  EXPECT_TRUE(scanned);
  EXPECT_TRUE(answeredShortOfMemory);
}

}  // namespace
}  // namespace dravik::test
