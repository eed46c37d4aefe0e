// The one launcher, driving the fake engine as a small scripted program.
#include "platform/piped_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "base/lexical_path.h"
#include "support/fake_engine.h"
#include "support/temp_dir.h"

namespace dravik::platform {
namespace {

using namespace std::chrono_literals;
using test::TempDir;

// Everything `read` hands over from one of its streams until it ends.
template <class Read>
std::string readToEnd(Read read) {
  std::string text;
  char buffer[4096];
  for (int waits = 0; waits < 300;) {
    auto got = read(buffer, sizeof buffer);
    if (!got) return text + "<" + got.error().message() + ">";
    if (!*got) {
      ++waits;
      continue;
    }
    if (**got == 0) return text;
    text.append(buffer, **got);
  }
  return text + "<no end>";
}

class PipedProcessTest : public ::testing::Test {
 protected:
  // The fake engine playing `steps`.
  Result<PipedProcess> start(const std::vector<std::string>& steps,
                             PipedProcess::Options options = {}) {
    std::string script;
    for (const std::string& step : steps) script += step + "\n";
    test::writeFile(dir_ / "script", script);
    options.environment["DRAVIK_FAKE_SCRIPT"] = (dir_ / "script").string();
    return PipedProcess::start(test::fakeEngineExecutable(), {}, options);
  }
  static std::string output(PipedProcess& process) {
    return readToEnd([&](char* b, size_t n) { return process.read(b, n, 100ms); });
  }

  TempDir dir_;
};

TEST_F(PipedProcessTest, TheEnvironmentIsThisOnesWithTheChanges) {
  PipedProcess::Options options;
  options.environment["DRAVIK_TEST_SET"] = "a b=c";
  // Windows compares names without regard to case, POSIX exactly.
#ifdef _WIN32
  options.environment["path"] = std::nullopt;
#else
  options.environment["PATH"] = std::nullopt;
#endif
  auto process = start({"env DRAVIK_TEST_SET", "env PATH", "env DRAVIK_FAKE_SCRIPT"}, options);
  ASSERT_TRUE(process) << process.error().message();
  EXPECT_EQ(output(*process), "a b=c\n(unset)\n" + (dir_ / "script").string() + "\n");
  EXPECT_EQ(process->wait(10s), 0);
}

TEST_F(PipedProcessTest, StandardErrorOnAPipeOfItsOwn) {
  PipedProcess::Options options;
  options.errorPipe = true;
  auto process = start({"stderr to the error pipe", "write to the output"}, options);
  ASSERT_TRUE(process) << process.error().message();
  EXPECT_EQ(output(*process), "to the output\n");
  EXPECT_EQ(readToEnd([&](char* b, size_t n) { return process->readError(b, n, 100ms); }),
            "to the error pipe\n");
  EXPECT_EQ(process->wait(10s), 0);
}

TEST_F(PipedProcessTest, InTheWorkingFolderAskedFor) {
  PipedProcess::Options options;
  options.workingFolder = dir_.str();
  auto process = start({"cwd"}, options);
  ASSERT_TRUE(process) << process.error().message();
  const std::string shown = output(*process);
  EXPECT_TRUE(paths::equalIgnoringCase(paths::clean(shown.substr(0, shown.size() - 1)),
                                       paths::clean(dir_.str())))
      << shown;
}

TEST_F(PipedProcessTest, InputAndOutputGoBothWaysUntilTheInputCloses) {
  auto process = start({"echo", "echo", "read", "write after the end"});
  ASSERT_TRUE(process) << process.error().message();
  ASSERT_TRUE(process->write("one\ntwo\n"));
  process->closeInput();
  // The third read meets the end of the input and ends the program.
  EXPECT_EQ(output(*process), "one\ntwo\n");
  EXPECT_EQ(process->wait(10s), 0);
}

TEST_F(PipedProcessTest, WithoutInputItReadsTheEndAtOnce) {
  PipedProcess::Options options;
  options.inputClosed = true;
  auto process = start({"read", "write never"}, options);
  ASSERT_TRUE(process) << process.error().message();
  EXPECT_EQ(output(*process), "");
  EXPECT_EQ(process->wait(10s), 0);
}

TEST_F(PipedProcessTest, AProgramThatCannotStartSaysWhy) {
  const std::string missing = programPath(dir_.str(), "missing");
  auto process = PipedProcess::start(missing, {});
  ASSERT_FALSE(process);
  const std::string message = process.error().message();
  ASSERT_TRUE(message.starts_with("start " + missing + ": ")) << message;
  EXPECT_GT(message.size(), ("start " + missing + ": ").size()) << message;

  PipedProcess::Options options;
  options.workingFolder = (dir_ / "no such folder").string();
  auto elsewhere = PipedProcess::start(test::fakeEngineExecutable(), {}, options);
  ASSERT_FALSE(elsewhere);
  EXPECT_NE(elsewhere.error().message().find(test::fakeEngineExecutable()), std::string::npos)
      << elsewhere.error().message();
}

TEST_F(PipedProcessTest, KilledAndWaitedFor) {
  auto process = start({"ignore-interrupts", "hang"});
  ASSERT_TRUE(process) << process.error().message();
  EXPECT_EQ(process->wait(100ms), std::nullopt);
  EXPECT_GT(process->id(), 0);
  process->kill();
  EXPECT_NE(process->wait(0ms), std::nullopt);
}

}  // namespace
}  // namespace dravik::platform
