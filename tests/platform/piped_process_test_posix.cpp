#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "platform/piped_process.h"
#include "support/fake_engine.h"
#include "support/temp_dir.h"

namespace dravik::platform {
namespace {

using namespace std::chrono_literals;

// Standard input closed while it runs, and given back as it was after.
class StandardInputClosed {
 public:
  StandardInputClosed() : saved_(fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3)) { close(STDIN_FILENO); }
  ~StandardInputClosed() {
    dup2(saved_, STDIN_FILENO);
    close(saved_);
  }
  StandardInputClosed(const StandardInputClosed&) = delete;
  StandardInputClosed& operator=(const StandardInputClosed&) = delete;

 private:
  int saved_;
};

// A process without standard input gets its first new descriptor as number
// 0; the program started must still read what is written to it.
TEST(PipedProcessPosixTest, APipeNeverTakesTheNumberOfAMissingStandardStream) {
  test::TempDir dir;
  test::writeFile(dir / "script", "echo\n");
  PipedProcess::Options options;
  options.environment["DRAVIK_FAKE_SCRIPT"] = (dir / "script").string();
  std::string answer;
  {
    const StandardInputClosed closed;
    auto process = PipedProcess::start(test::fakeEngineExecutable(), {}, options);
    ASSERT_TRUE(process) << process.error().message();
    ASSERT_TRUE(process->write("through the pipe\n"));
    char buffer[256];
    for (int i = 0; i < 100 && answer.find('\n') == std::string::npos; ++i) {
      auto got = process->read(buffer, sizeof buffer, 100ms);
      ASSERT_TRUE(got) << got.error().message();
      if (*got && **got == 0) break;
      if (*got) answer.append(buffer, **got);
    }
  }
  EXPECT_EQ(answer, "through the pipe\n");
}

}  // namespace
}  // namespace dravik::platform
