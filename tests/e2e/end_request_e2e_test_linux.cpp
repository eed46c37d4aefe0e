// The engine asked to end, by SIGTERM (kill, timeout) or SIGHUP (a closed
// terminal): at once when it waits for a request, and only after the request
// it is on otherwise, so that a clean never stops between the Trash record
// of an item and its move.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/scan_reply.h"
#include "support/syscall_trap_linux.h"
#include "support/trash_fixture_linux.h"

namespace dravik::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class EndRequestTest : public TrashFixture {
 protected:
  // Every record of the home Trash names an item there, and each item has one.
  void expectRecordsMatchItems() {
    std::vector<std::string> records, items;
    for (const auto& entry : fs::directory_iterator(homeTrash() / "info")) {
      records.push_back(entry.path().stem().string());
    }
    for (const auto& entry : fs::directory_iterator(homeTrash() / "files")) {
      items.push_back(entry.path().filename().string());
    }
    std::sort(records.begin(), records.end());
    std::sort(items.begin(), items.end());
    EXPECT_EQ(records, items);
  }
};

TEST_F(EndRequestTest, AWaitingEngineEndsAtOnce) {
  for (const int signal : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    start();
    EXPECT_EQ(ask(R"({"action":"x"})"), R"({"ok":false,"error":"unknown desktop operation"})");
    ASSERT_EQ(kill(static_cast<pid_t>(child_->id()), signal), 0);
    // Its input stays open: the signal alone ends it, and quietly.
    EXPECT_EQ(child_->wait(20s), 0);
    EXPECT_EQ(child_->readAllError(), "");
    child_.reset();
  }
}

TEST_F(EndRequestTest, ACleanGoesOnThroughEveryTargetAndIsAnswered) {
  for (const int signal : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    const std::string round = signal == SIGTERM ? "term" : "hup";
    std::vector<fs::path> targets;
    for (int i = 0; i < 5; ++i) {
      const fs::path project = home_ / round / ("p" + std::to_string(i));
      writeFile(project / "package.json", "{}");
      writeFile(project / "node_modules" / "m.js", std::string(1000, 'x'));
      targets.push_back(project / "node_modules");
    }
    start();
    const ScanReply scanned = scan(home_ / round);
    const std::vector<std::string> ids = itemsAt(scanned, targets);
    auto trap = SyscallTrap::attach(static_cast<pid_t>(child_->id()));
    if (!trap) GTEST_SKIP() << "this system lets no process trace another";
    std::string list;
    for (const std::string& id : ids) list += (list.empty() ? "\"" : ",\"") + id + "\"";
    ASSERT_TRUE(child_->writeInput(R"({"action":"clean","scanId":")" + scanned.id + R"(","ids":[)" +
                                   list + "]}\n"));
    // Held with the first record made and its item not yet moved.
    ASSERT_TRUE(trap->runUntilCreated(".trashinfo"));
    ASSERT_EQ(kill(static_cast<pid_t>(child_->id()), signal), 0);
    trap.reset();
    EXPECT_EQ(withoutFreeBytes(child_->readLine().value_or("(no answer)")), movedAnswer(5));
    EXPECT_EQ(child_->wait(20s), 0);
    EXPECT_EQ(child_->readAllError(), "");
    child_.reset();
    expectRecordsMatchItems();
  }
  EXPECT_EQ(listed().size(), 10u);
}

}  // namespace
}  // namespace dravik::test
