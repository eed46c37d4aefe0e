// Cleans through the built engine while another thread keeps swapping the
// target's parent folder with a link to a folder outside the scan folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "support/engine_env.h"
#include "support/process.h"
#include "support/scan_reply.h"
#include "support/temp_dir.h"

namespace dravik::test {
namespace {

namespace fs = std::filesystem;

bool present(const fs::path& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

// Exchanges two names again and again until stopped; each exchange is atomic.
class Swapper {
 public:
  Swapper(const fs::path& a, const fs::path& b) : a_(a), b_(b) {
    thread_ = std::thread([this] {
      while (!stop_.load(std::memory_order_relaxed)) {
        if (renameat2(AT_FDCWD, a_.c_str(), AT_FDCWD, b_.c_str(), RENAME_EXCHANGE) == 0) ++swaps_;
      }
    });
  }
  ~Swapper() { stop(); }
  Swapper(const Swapper&) = delete;
  Swapper& operator=(const Swapper&) = delete;
  // Stops and returns the number of exchanges made.
  long stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return swaps_;
  }

 private:
  fs::path a_;
  fs::path b_;
  std::atomic<bool> stop_{false};
  long swaps_ = 0;
  std::thread thread_;
};

TEST(CleanRaceE2ETest, ALinkSwappedInDuringTheCleanNeverRedirectsTheMove) {
  constexpr int cleans = 120;
  constexpr auto timeLimit = std::chrono::seconds(90);
  const TempDir home;
  const TempDir elsewhere;
  const fs::path outside = elsewhere / "outside";
  // ".npm" is the parent of the catalogue's target ".npm/_cacache"; its twin
  // ".npm-swap" is a link to a folder outside the home that holds the same name.
  writeFile(outside / "_cacache/secret", "outside");
  fs::create_directories(home / ".npm");
  fs::create_directory_symlink(outside, home / ".npm-swap");
  const auto child = ChildProcess::start(engineExecutable(), engineOptions(home));
  ASSERT_NE(child, nullptr);
  const auto ask = [&](const std::string& line) {
    if (!child->writeInput(line + "\n")) return std::string("(not written)");
    return child->readLine().value_or("(no answer)");
  };
  const std::string movedAnswer = R"({"ok":true,"result":{"moved":1,"failed":[]}})";

  int moved = 0;
  int refused = 0;
  int done = 0;
  long swaps = 0;
  const auto started = std::chrono::steady_clock::now();
  for (; done < cleans && std::chrono::steady_clock::now() - started < timeLimit; ++done) {
    // A fresh target inside, under the real folder's own name.
    const std::string content = "inside " + std::to_string(done);
    writeFile(home / ".npm/_cacache/entry", content);
    const ScanReply scanned = parseScanReply(ask(R"({"action":"scan"})"));
    const std::string id = itemWithPath(scanned, (home / ".npm/_cacache").string());
    ASSERT_NE(id, "") << "round " << done;

    Swapper swapper(home / ".npm", home / ".npm-swap");
    const std::string answer = withoutFreeBytes(
        ask(R"({"action":"clean","scanId":")" + scanned.id + R"(","ids":[")" + id + R"("]})"));
    swaps += swapper.stop();
    // Put the real folder back under its own name.
    if (fs::is_symlink(home / ".npm")) {
      ASSERT_EQ(renameat2(AT_FDCWD, (home / ".npm").c_str(), AT_FDCWD, (home / ".npm-swap").c_str(),
                          RENAME_EXCHANGE),
                0);
    }

    ASSERT_EQ(readFile(outside / "_cacache/secret"), "outside") << "round " << done << answer;
    if (answer == movedAnswer) {
      ++moved;
      // Reported moved: the checked folder left its place and is in the Trash.
      ASSERT_FALSE(present(home / ".npm/_cacache")) << "round " << done;
    } else {
      ++refused;
      ASSERT_NE(answer.find(R"({"ok":true,"result":{"moved":0,"failed":[{)"), std::string::npos)
          << answer;
      // A refused target may still be there; clear it for the next round.
      if (present(home / ".npm/_cacache")) {
        fs::rename(home / ".npm/_cacache", elsewhere / ("kept-" + std::to_string(done)));
      }
    }
  }
  child->closeInput();
  EXPECT_EQ(child->wait(), 0);

  // Everything in the Trash came from inside the scan folder.
  int trashed = 0;
  for (const auto& entry : fs::directory_iterator(home / ".local/share/Trash/files")) {
    ++trashed;
    EXPECT_EQ(readFile(entry.path() / "entry").rfind("inside ", 0), 0u) << entry.path();
  }
  EXPECT_EQ(trashed, moved);
  EXPECT_GE(done, 100) << "too few cleans within the time limit";
  std::printf("[ race ] %d cleans: %d moved, %d refused; %ld exchanges\n", done, moved, refused,
              swaps);
}

}  // namespace
}  // namespace dravik::test
