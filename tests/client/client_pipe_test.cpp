// The built client without a terminal, as a script runs it: it lists, never
// asks, and never moves anything unless told to with both flags.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/engine_env.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "wire/json_document.h"

namespace dravik::test {
namespace {

namespace fs = std::filesystem;

class ClientPipeTest : public ::testing::Test {
 protected:
  ClientPipeTest() {
    writeFile(home_ / "code" / "app" / "package.json", "{}");
    writeFile(home_ / "code" / "app" / "node_modules" / "left-pad" / "index.js",
              std::string(20000, 'x'));
    writeFile(home_ / "notes \u65e5\u672c.txt", "notes");
  }
  RunResult client(const std::vector<std::string>& args, const std::string& input = "") {
    ChildProcess::Options options = engineOptions(home_);
    options.args = args;
    options.env["NO_COLOR"] = std::nullopt;
    return runProcess(clientExecutable(), options, input);
  }
  TempDir home_;
};

TEST_F(ClientPipeTest, ListsWithoutAskingAndMovesNothing) {
  // Even an answer waiting on its input is never read.
  const RunResult run = client({home_.str()}, "all\ny\n");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_NE(run.out.find("size  safety  category"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("app \u00b7 Node.js"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Largest folders:"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("Move which"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("\x1b["), std::string::npos) << "colours in a pipe";
  EXPECT_TRUE(fs::exists(home_ / "code" / "app" / "node_modules"));
}

TEST_F(ClientPipeTest, JsonIsTheEnginesAnswerUnchanged) {
  const RunResult run = client({"--json", home_.str()});
  EXPECT_EQ(run.status, 0) << run.err;
  ASSERT_TRUE(run.out.starts_with(R"({"ok":true,"result":{"scanId":")")) << run.out;
  ASSERT_EQ(run.out.find('\n'), run.out.size() - 1);
  EXPECT_TRUE(JsonDocument::parse(run.out));
  EXPECT_EQ(run.out.find("progress"), std::string::npos);
}

TEST_F(ClientPipeTest, FailuresAndUsageHaveTheirStatuses) {
  const std::string missing = (home_ / "missing").string();
  struct Row {
    std::vector<std::string> args;
    int status;
    std::string errStart;
    size_t errLines = 1;  // a usage error also points at --help
  };
  const std::vector<Row> rows = {
      {{missing}, 1, "dravik: cannot scan " + missing + ": "},
      {{"--yes", home_.str()},
       2,
       "dravik: --yes moves only what --select names\nRun dravik --help for the options.\n",
       2},
      {{"--bogus"}, 2, "dravik: ", 2},
      {{"--select", "1", home_.str()},
       2,
       "dravik: nothing moved: without a terminal to confirm on, --select needs --yes\n"},
      {{"--select", "7", "--yes", home_.str()},
       2,
       "dravik: there is no item 7; the list has only item 1\n"},
  };
  for (const Row& row : rows) {
    const RunResult run = client(row.args);
    EXPECT_EQ(run.status, row.status) << row.args[0] << "\n" << run.err;
    EXPECT_TRUE(run.err.starts_with(row.errStart)) << run.err;
    EXPECT_EQ(static_cast<size_t>(std::count(run.err.begin(), run.err.end(), '\n')), row.errLines)
        << run.err;
  }
  EXPECT_EQ(client({"--select", "1", home_.str()}).out.find("Moved"), std::string::npos);
  EXPECT_TRUE(fs::exists(home_ / "code" / "app" / "node_modules"));

  const RunResult help = client({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Usage: dravik [OPTIONS] [FOLDER]"), std::string::npos) << help.out;
  const RunResult version = client({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_TRUE(version.out.starts_with("dravik ")) << version.out;
}

}  // namespace
}  // namespace dravik::test
