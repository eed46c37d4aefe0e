// How the engine refuses to start when the user's folders cannot be had.
#include <gtest/gtest.h>

#include <string>

#include "support/engine_env.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace dravik::test {
namespace {

#ifdef _WIN32
constexpr const char* homeVariable = "USERPROFILE";
constexpr const char* undefinedHome = R"({"ok":false,"error":"%userprofile% is not defined"})";
#else
constexpr const char* homeVariable = "HOME";
constexpr const char* undefinedHome = R"({"ok":false,"error":"$HOME is not defined"})";
#endif

TEST(Startup, WithoutAHomeFolderTheEngineDoesNotStart) {
  TempDir home;
  for (const std::optional<std::string>& value :
       {std::optional<std::string>(), std::optional<std::string>("")}) {
    auto options = engineOptions(home);
    options.env[homeVariable] = value;
    const RunResult run = runProcess(engineExecutable(), options, "{\"action\":\"x\"}\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, std::string(undefinedHome) + "\n");
    EXPECT_EQ(run.err, "");
  }
}

TEST(Startup, MissingHomeFolderIsNamed) {
  TempDir home;
  auto options = engineOptions(home);
  options.env[homeVariable] = (home / "missing").string();
  const RunResult run = runProcess(engineExecutable(), options, "{\"action\":\"x\"}\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(run.out.starts_with(R"({"ok":false,"error":"open home folder: )")) << run.out;
  EXPECT_EQ(run.out.find('\n'), run.out.size() - 1) << run.out;
}

#ifdef _WIN32
TEST(Startup, WithoutLocalAppDataTheEngineDoesNotStart) {
  TempDir home;
  for (const std::optional<std::string>& value :
       {std::optional<std::string>(), std::optional<std::string>(R"(AppData\Local)")}) {
    auto options = engineOptions(home);
    options.env["LocalAppData"] = value;
    const RunResult run = runProcess(engineExecutable(), options, "{\"action\":\"x\"}\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "{\"ok\":false,\"error\":\"the system app data folder is unavailable\"}\n");
  }
}
#endif

}  // namespace
}  // namespace dravik::test
