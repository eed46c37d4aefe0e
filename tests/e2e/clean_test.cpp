// The clean action through the built engine, as the front end sends it.
#include <gtest/gtest.h>

#include <string>

#include "support/engine_env.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace dravik::test {
namespace {

TEST(CleanProcessTest, NothingIsCleanableBeforeAScan) {
  const TempDir home;
  writeFile(home / "project/build/out.o", "object");
  const std::string freshScan = R"({"ok":false,"error":"run a fresh scan before cleaning"})";

  const RunResult run =
      runProcess(engineExecutable(), engineOptions(home),
                 R"({"action":"clean","scanId":"","ids":["x"]})"
                 "\n"
                 R"({"action":"clean","ids":["x"]})"
                 "\n"
                 R"({"action":"clean","scanId":"0123456789abcdef0123456789abcdef","ids":[]})"
                 "\n");

  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, freshScan + "\n" + freshScan + "\n" + freshScan + "\n");
  EXPECT_EQ(readFile(home / "project/build/out.o"), "object");
}

}  // namespace
}  // namespace dravik::test
