// The engine started with a standard stream closed, as `dravik-core serve
// >&-` starts it: the stream stays closed in effect, and no file it opens
// later takes the stream's place.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/engine_env.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace dravik::test {
namespace {

namespace fs = std::filesystem;

// Standard output closed: the first answer cannot be written, so the engine
// ends there and does nothing that later lines ask, quietly.
TEST(ClosedStreamsTest, WithoutOutputTheEngineEndsAtItsFirstAnswer) {
  TempDir home;
  ChildProcess::Options options = engineOptions(home);
  options.args = {"-c", "exec \"$0\" serve >&-", engineExecutable()};
  const std::string scan = R"({"action":"scan","root":")" + home.str() + R"("})";
  const RunResult run = runProcess("/bin/sh", options, "{\"action\":\"x\"}\n" + scan + "\n");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // A scan would have recorded its catalogue check.
  EXPECT_FALSE(fs::exists(home / ".local" / "state" / "dravik" / "catalogue" / "last-check.json"));
}

}  // namespace
}  // namespace dravik::test
