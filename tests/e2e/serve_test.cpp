// Drives the built engine through standard input and output, as the front end does.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/engine_env.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace dravik::test {
namespace {

constexpr const char* invalidLine = R"({"ok":false,"error":"invalid desktop request"})";
constexpr const char* unknownLine = R"({"ok":false,"error":"unknown desktop operation"})";

class ServeTest : public ::testing::Test {
 protected:
  RunResult serve(const std::string& input) {
    return runProcess(engineExecutable(), engineOptions(home_), input);
  }
  TempDir home_;
};

TEST_F(ServeTest, CommandLineOtherThanServeIsRefused) {
  const std::vector<std::vector<std::string>> commandLines = {
      {}, {"serve", "serve"}, {"Serve"}, {"scan"}};
  for (const auto& args : commandLines) {
    auto options = engineOptions(home_);
    options.args = args;
    const RunResult run = runProcess(engineExecutable(), options, "");
    EXPECT_EQ(run.status, 2) << testing::PrintToString(args);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "usage: dravik-core serve\n");
  }
}

TEST_F(ServeTest, UndecodableLinesGetTheFixedAnswer) {
  struct Case {
    std::string line;
    std::string answer;
  };
  const std::vector<Case> cases = {
      {"", invalidLine},
      {"   ", invalidLine},
      {"[]", invalidLine},
      {"\"scan\"", invalidLine},
      {"null", unknownLine},
      {"{}", unknownLine},
      {R"({"ACTION":"Rules"})", unknownLine},
      {R"({"action":"Scan"})", unknownLine},
      {R"({"action":"clean","ids":"a"})", invalidLine},
      {R"({"action":"clean","ids":["a",1]})", invalidLine},
      {R"({"action":"suggest","bytes":1.5})", invalidLine},
      {R"({"action":"suggest","bytes":1e3})", invalidLine},
      {R"({"action":"suggest","bytes":"12"})", invalidLine},
      {R"({"action":"suggest","bytes":9223372036854775808})", invalidLine},
      {R"({"action":"rules","force":"yes"})", invalidLine},
      {R"({"action":5})", invalidLine},
      {R"({"action":"scan"} {})", invalidLine},
      {R"({"action":"scan"}x)", invalidLine},
      {R"({"action":"sc)", invalidLine},
      // Malformed values that begin like a number too large to read, in a
      // member nobody reads: the whole literal must be a number.
      {R"({"extra":1e5.5})", invalidLine},
      {R"({"extra":1e5e5})", invalidLine},
      {R"({"extra":12345678901234567890-})", invalidLine},
      {R"({"extra":[1E400+]})", invalidLine},
      {R"({"extra":-1234567890123456789012.5.})", invalidLine},
      {R"({"extra":1.5e999-1})", invalidLine},
      {std::string(200000, '['), invalidLine},
      {[] {
         std::string deep;
         for (int i = 0; i < 50000; ++i) deep += R"([{"":)";
         return deep;
       }(),
       invalidLine},
  };
  std::string input;
  for (const Case& c : cases) input += c.line + "\n";
  const RunResult run = serve(input);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  std::string expected;
  for (const Case& c : cases) expected += c.answer + "\n";
  EXPECT_EQ(run.out, expected);
}

TEST_F(ServeTest, CarriageReturnAndMissingFinalLineFeed) {
  const RunResult run = serve("{\"action\":\"x\"}\r\n[]\r\n{\"action\":\"x\"}");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, std::string(unknownLine) + "\n" + invalidLine + "\n" + unknownLine + "\n");
}

TEST_F(ServeTest, LineLengthLimit) {
  // A valid request padded with spaces to exactly 262,143 bytes is answered.
  const std::string request = R"({"action":"x"})";
  const std::string longest = request + std::string(262143 - request.size(), ' ');
  RunResult run = serve(longest + "\n" + request + "\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, std::string(unknownLine) + "\n" + unknownLine + "\n");

  // One byte more ends the process without an answer for that line.
  run = serve(request + "\n" + longest + " \n" + request + "\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, std::string(unknownLine) + "\n");
  EXPECT_NE(run.err, "");
}

TEST_F(ServeTest, ClosedOutputEndsQuietly) {
  auto options = engineOptions(home_);
  options.outputClosed = true;
  auto child = ChildProcess::start(engineExecutable(), options);
  ASSERT_NE(child, nullptr);
  // The undecodable line's failed answer goes unnoticed; the request's ends the
  // process, though its input stays open.
  ASSERT_TRUE(child->writeInput("[]\n{\"action\":\"x\"}\n"));
  EXPECT_EQ(child->wait(std::chrono::seconds(20)), 0);
  EXPECT_EQ(child->readAllError(), "");
}

// Started with its standard input closed, it reads the end of its input
// rather than failing on a stream that is not there.
TEST_F(ServeTest, WithoutStandardInputItEndsQuietly) {
  auto options = engineOptions(home_);
  options.inputClosed = true;
  auto child = ChildProcess::start(engineExecutable(), options);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(child->wait(std::chrono::seconds(20)), 0);
  EXPECT_EQ(child->readAllOutput(), "");
  EXPECT_EQ(child->readAllError(), "");
}

TEST_F(ServeTest, InterruptWhileWaitingLeavesTheNextLineUnanswered) {
  auto child = ChildProcess::start(engineExecutable(), engineOptions(home_));
  ASSERT_NE(child, nullptr);
  ASSERT_TRUE(child->writeInput("{\"action\":\"x\"}\n"));
  ASSERT_EQ(child->readLine(), unknownLine);
  if (!child->interrupt()) GTEST_SKIP() << "this host cannot deliver a console interrupt";
  // Give the watcher a moment; nothing may change until the next line arrives.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_TRUE(child->writeInput("{\"action\":\"x\"}\n"));
  child->closeInput();
  EXPECT_EQ(child->readAllOutput(), "");
  EXPECT_EQ(child->wait(), 0);
  EXPECT_EQ(child->readAllError(), "");
}

}  // namespace
}  // namespace dravik::test
