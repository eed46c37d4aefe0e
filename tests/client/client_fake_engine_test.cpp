// The built client with an engine that misbehaves on purpose: silent, dying,
// failing, writing without end or writing what steers a terminal. The client
// must end in bounded time, say exactly what is known, and never claim that
// nothing moved unless it knows.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/lexical_path.h"
#include "platform/console.h"
#include "support/fake_engine.h"
#include "support/process.h"
#include "wire/json_writer.h"

namespace dravik::test {
namespace {

using namespace std::chrono_literals;

const std::string look = "look in " + std::string(platform::trashPlace());

// Sends the interrupt; a host that cannot deliver one (Wine) ends the client
// at once instead, so that a skipped test does not await a client that waits
// on an engine that never answers.
bool interrupted(ChildProcess& client) {
  if (client.interrupt()) return true;
  client.wait(0ms);
  return false;
}

bool readAnything(const FakeEngineClient& fake) {
  for (const std::string& logged : fake.log()) {
    if (logged.starts_with("read ")) return true;
  }
  return false;
}

TEST(ClientFakeEngineTest, AnEngineThatDoesNotStopIsEndedAtTheSecondInterrupt) {
  FakeEngineClient fake;
  fake.play({"ignore-interrupts", "read", "hang"});
  auto client = ChildProcess::start(fake.client(), fake.options({"--list", fake.folder()}));
  ASSERT_NE(client, nullptr);
  ASSERT_TRUE(fake.waitForLog("step hang"));
  if (!interrupted(*client)) GTEST_SKIP() << "this host cannot deliver a console interrupt";
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(client->interrupt());
  EXPECT_EQ(client->wait(30s), 130);
  EXPECT_EQ(client->readAllError(),
            "dravik: interrupted; the engine was ended at the second interrupt; nothing was "
            "moved\n");
}

// During a clean the engine may be in the middle of a move, so only a second
// interrupt ends it, and then nothing is known of what it moved.
TEST(ClientFakeEngineTest, ACleanThatDoesNotEndIsEndedOnlyAtTheSecondInterrupt) {
  FakeEngineClient fake;
  fake.play({"read", "write " + fakeScanAnswer(fake.folder(), 2), "ignore-interrupts", "read",
             R"(write {"progress":{"done":0,"of":2,"path":"somewhere"}})", "hang"});
  auto client =
      ChildProcess::start(fake.client(), fake.options({"--select", "all", "--yes", fake.folder()}));
  ASSERT_NE(client, nullptr);
  ASSERT_TRUE(fake.waitForLog("step hang"));
  if (!interrupted(*client)) GTEST_SKIP() << "this host cannot deliver a console interrupt";
  // Past the wait a scan would get, the clean is still awaited.
  EXPECT_TRUE(client->stillRunsAfter(7s));
  ASSERT_TRUE(client->interrupt());
  EXPECT_EQ(client->wait(30s), 130);
  const std::string err = client->readAllError();
  EXPECT_TRUE(
      err.ends_with("dravik: interrupted; the engine was ended at the second interrupt "
                    "during the clean; nothing is known of what it moved: " +
                    look + "\n"))
      << err;
}

TEST(ClientFakeEngineTest, AnEngineSilentLongAfterTheInterruptIsEnded) {
  FakeEngineClient fake;
  fake.play({"ignore-interrupts", "read", "hang"});
  auto client = ChildProcess::start(fake.client(), fake.options({"--list", fake.folder()}));
  ASSERT_NE(client, nullptr);
  ASSERT_TRUE(fake.waitForLog("step hang"));
  if (!interrupted(*client)) GTEST_SKIP() << "this host cannot deliver a console interrupt";
  // One interrupt only: a scan that does not answer it soon never will.
  EXPECT_EQ(client->wait(60s), 130);
  EXPECT_EQ(client->readAllError(),
            "dravik: interrupted; the engine did not stop when interrupted, so it was ended; "
            "nothing was moved\n");
}

// An answer line without end is cut off near the largest real answer, and
// an interrupt is seen while it streams in.
TEST(ClientFakeEngineTest, AnEndlessLineIsRefusedAndCanBeInterrupted) {
  {
    FakeEngineClient fake;
    fake.play({"read", "flood 65536 0"});
    const RunResult run = runProcess(fake.client(), fake.options({"--list", fake.folder()}), "");
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.err, "dravik: read the engine's answer: line longer than 268435455 bytes\n");
  }
  // Slow enough that the ceiling is minutes away.
  FakeEngineClient fake;
  fake.play({"ignore-interrupts", "read", "flood 65536 10"});
  auto client = ChildProcess::start(fake.client(), fake.options({"--list", fake.folder()}));
  ASSERT_NE(client, nullptr);
  ASSERT_TRUE(fake.waitForLog("step flood"));
  std::this_thread::sleep_for(500ms);
  if (!interrupted(*client)) GTEST_SKIP() << "this host cannot deliver a console interrupt";
  EXPECT_EQ(client->wait(60s), 130);
  EXPECT_EQ(client->readAllError(),
            "dravik: interrupted; the engine did not stop when interrupted, so it was ended; "
            "nothing was moved\n");
}

// Progress says a target was begun: whether it moved is unknown, and so said.
TEST(ClientFakeEngineTest, AnEngineThatEndsDuringACleanMayHaveMovedItems) {
  const std::string progress = R"(write {"progress":{"done":0,"of":2,"path":"somewhere"}})";
  struct Row {
    std::string name;
    bool interrupted;
  };
  for (const Row& row : {Row{"by itself", false}, Row{"after an interrupt", true}}) {
    SCOPED_TRACE(row.name);
    FakeEngineClient fake;
    std::vector<std::string> steps = {"read", "write " + fakeScanAnswer(fake.folder(), 2), "read",
                                      progress};
    if (row.interrupted) steps.push_back("wait-interrupt");
    steps.push_back("exit 1");
    fake.play(steps);
    auto client = ChildProcess::start(fake.client(),
                                      fake.options({"--select", "all", "--yes", fake.folder()}));
    ASSERT_NE(client, nullptr);
    if (row.interrupted) {
      ASSERT_TRUE(fake.waitForLog("step wait-interrupt"));
      if (!interrupted(*client)) GTEST_SKIP() << "this host cannot deliver a console interrupt";
    }
    EXPECT_EQ(client->wait(30s), row.interrupted ? 130 : 1);
    EXPECT_EQ(client->readAllError(),
              std::string("dravik: ") + (row.interrupted ? "interrupted; " : "") +
                  "the engine ended without answering (exit status 1) during the clean, while "
                  "moving item 1 of 2; some items may have moved: " +
                  look + "\n");
  }
}

// A failed answer to a clean does not say what moved before the failure.
TEST(ClientFakeEngineTest, AFailedCleanIsNeverReportedAsNothingMoved) {
  FakeEngineClient fake;
  fake.play({"read", "write " + fakeScanAnswer(fake.folder(), 2), "read",
             R"(write {"ok":false,"error":"not enough memory to handle the request"})"});
  ChildProcess::Options options = fake.options({"--select", "all", "--yes", fake.folder()});
  const RunResult run = runProcess(fake.client(), options, "");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "dravik: the clean failed: not enough memory to handle the request; some items may "
            "have moved: " +
                look + "\n");
  EXPECT_EQ(run.out.find("Nothing"), std::string::npos) << run.out;
}

// After a clean: what moved and what did not, in items; the free space read
// after the move; how this system gives the space back, and the items too.
TEST(ClientFakeEngineTest, TheReportAfterACleanSaysWhereTheSpaceIs) {
  FakeEngineClient fake;
  const std::string failed = paths::join(fake.folder(), "cache-2");
  JsonWriter path;
  path.string(failed);
  fake.play({"read", "write " + fakeScanAnswer(fake.folder(), 3), "read",
             R"(write {"ok":true,"result":{"moved":2,"failed":[{"path":)" + path.output() +
                 R"(,"error":"busy"}]}})",
             "read"});
  const RunResult run =
      runProcess(fake.client(), fake.options({"--select", "all", "--yes", fake.folder()}), "");
  EXPECT_EQ(run.status, 1) << run.err;
  const size_t report = run.out.find("Moved ");
  ASSERT_NE(report, std::string::npos) << run.out;
  const std::string text = run.out.substr(report);
#ifdef _WIN32
  const std::string returns =
      "The space returns once the Recycle Bin is emptied (right-click it on the desktop and "
      "choose Empty Recycle Bin); until then, Restore in the Recycle Bin puts items back.\n";
#else
  const std::string returns =
      "The space returns once the Trash is emptied (in your file manager, or with "
      "trash-empty); until then, your file manager or trash-restore puts items back.\n";
#endif
  const std::string head = "Moved 2 items (2.0 KiB) to " + look.substr(8) +
                           ".\n"
                           "Not moved: 1 item\n"
                           "  2  cache 2\n"
                           "       cache-2: busy\n"
                           "Free space now: ";
  EXPECT_TRUE(text.starts_with(head)) << text;
  EXPECT_TRUE(text.ends_with(returns)) << text;
  // One line of free space between them, of a volume that has some.
  const std::string space =
      text.substr(head.size() - 16, text.size() - returns.size() - head.size() + 16);
  EXPECT_NE(space.find(" of "), std::string::npos) << space;
  EXPECT_EQ(std::count(space.begin(), space.end(), '\n'), 1) << space;
  EXPECT_EQ(space.find("Free space now: 0 B"), std::string::npos) << space;
}

// The free space and the Trash after a clean are the engine's: what it
// read after its last move, and what its Trash held before it.
TEST(ClientFakeEngineTest, TheFreeSpaceAndTheTrashAfterACleanComeFromTheEngine) {
  constexpr int64_t gib = int64_t{1} << 30;
  struct Row {
    std::string name;
    std::optional<int64_t> trashBytes;
    std::string trashLine;
  };
  const std::string place = look.substr(8);
  const std::string sentence = "Emptying " + place + " now gives back about ";
  const std::vector<Row> rows = {
      // What it held and the 2,000 bytes that moved.
      {"a Trash with something", int64_t{3000}, sentence + "4.9 KiB in all.\n"},
      {"an empty Trash", int64_t{0}, sentence + "2.0 KiB in all.\n"},
      {"a Trash the engine could not measure", std::nullopt, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FakeEngineClient fake;
    const FakeVolume volume{
        .totalBytes = 100 * gib, .freeBytes = 40 * gib, .trashBytes = row.trashBytes};
    fake.play({"read", "write " + fakeScanAnswer(fake.folder(), 2, volume), "read",
               R"(write {"ok":true,"result":{"moved":2,"failed":[],"freeBytes":7516192768}})",
               "read"});
    const RunResult run =
        runProcess(fake.client(), fake.options({"--select", "all", "--yes", fake.folder()}), "");
    EXPECT_EQ(run.status, 0) << run.err;
    const size_t report = run.out.find("Moved ");
    ASSERT_NE(report, std::string::npos) << run.out;
    EXPECT_TRUE(run.out.substr(report).starts_with(
        "Moved 2 items (2.0 KiB) to " + place + ".\nFree space now: 7.0 GiB of 100.0 GiB\n" +
        row.trashLine + "The space returns once " + place + " is emptied"))
        << run.out;
  }
}

// Text from the engine reaches the terminal only through the same filter as
// the table: no escape sequence, control character or reordering mark.
TEST(ClientFakeEngineTest, WhatTheEngineSaysCannotSteerTheTerminal) {
  FakeEngineClient fake;
  fake.play({"read", R"(write {"ok":false,"error":"\u001b]0;owned\u0007\u001b[2J\u202e\r gone"})"});
  const RunResult run = runProcess(fake.client(), fake.options({fake.folder()}), "");
  EXPECT_EQ(run.status, 1);
  const std::string fffd = "\xEF\xBF\xBD";
  EXPECT_EQ(run.err, "dravik: cannot scan " + fake.folder() + ": " + fffd + "]0;owned" + fffd +
                         fffd + "[2J" + fffd + fffd + " gone\n");
}

// What cannot work is refused before the engine is asked anything.
TEST(ClientFakeEngineTest, ASelectionThatCannotWorkIsRefusedBeforeAnyScan) {
  struct Row {
    std::vector<std::string> args;
    std::string errStart;
  };
  FakeEngineClient fake;
  const std::string folder = fake.folder();
  const std::vector<Row> rows = {
      {{"--select", "9-2", "--yes", folder}, "dravik: --select: \"9-2\" runs backwards"},
      {{"--select", "1,0-", "--yes", folder}, "dravik: --select: \"0-\" is not a number"},
      {{"--select", "1", folder},
       "dravik: nothing moved: without a terminal to confirm on, --select needs --yes"},
      {{"--select", "safe", "--yes", ""}, "dravik: the folder to scan is empty"},
  };
  fake.play({"read", "write " + fakeScanAnswer(folder, 2), "read"});
  for (const Row& row : rows) {
    const RunResult run = runProcess(fake.client(), fake.options(row.args), "");
    EXPECT_EQ(run.status, 2) << row.errStart;
    EXPECT_TRUE(run.err.starts_with(row.errStart)) << run.err;
    EXPECT_FALSE(readAnything(fake)) << row.errStart;
  }
}

}  // namespace
}  // namespace dravik::test
