// Progress lines through the built engine, as a front end reads them: on a
// generated tree of more than 100,000 files, and when an interrupt ends a scan.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/engine_env.h"
#include "support/https_server.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "wire/json_decode.h"
#include "wire/json_document.h"

namespace dravik::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int treeFolders = 401;
constexpr int filesPerFolder = 251;  // 100,651 files in all

struct Tree {
  TempDir home;
  fs::path root;
  int64_t files = 0;
  int64_t folders = 0;  // the root included
  int64_t bytes = 0;
};

// Sparse files of many sizes, made once for the whole suite.
const Tree& largeTree() {
  static const std::unique_ptr<Tree> tree = [] {
    auto made = std::make_unique<Tree>();
    made->root = made->home / "tree";
    fs::create_directories(made->root);
    made->folders = 1;
    for (int f = 0; f < treeFolders; ++f) {
      const fs::path folder =
          made->root / ("d" + std::to_string(f % 20)) / ("f" + std::to_string(f));
      fs::create_directories(folder);
      for (int i = 0; i < filesPerFolder; ++i) {
        const fs::path file = folder / ("file-" + std::to_string(i));
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const off_t size = (f * filesPerFolder + i) % 9973;
        EXPECT_TRUE(fd >= 0 && ftruncate(fd, size) == 0) << file;
        if (fd >= 0) ::close(fd);
        ++made->files;
        made->bytes += size;
      }
    }
    made->folders += 20 + treeFolders;
    return made;
  }();
  return *tree;
}

struct ProgressLine {
  int64_t folders = -1, files = -1, bytes = -1;
  std::string path;
};

// The progress of a progress line; nothing for any other line.
std::optional<ProgressLine> progressOf(const std::string& line) {
  const auto doc = JsonDocument::parse(line);
  if (!doc || !line.starts_with(R"({"progress":{)")) return std::nullopt;
  ProgressLine read;
  uint32_t inner = 0;
  doc->forEachChild(JsonDocument::rootId, [&](uint32_t child) { inner = child; });
  const JsonField fields[] = {
      {"folders", read.folders}, {"files", read.files}, {"bytes", read.bytes}, {"path", read.path}};
  if (!decodeFields(*doc, inner, fields)) return std::nullopt;
  return read;
}

int64_t scannedBytes(const std::string& response) {
  const size_t at = response.find("\"scannedBytes\":");
  if (at == std::string::npos) return -1;
  return std::stoll(response.substr(at + 15));
}

std::string scanLine(const fs::path& root, const std::string& extra) {
  return R"({"action":"scan","root":")" + root.string() + "\"" + extra + "}\n";
}

// The answer without what differs from one scan to the next: its id and the
// volume's free space.
std::string comparable(std::string line) {
  const size_t id = line.find("\"scanId\":\"");
  if (id != std::string::npos) line.replace(id + 10, 32, std::string(32, '0'));
  const size_t free = line.find("\"freeBytes\":");
  if (free != std::string::npos) {
    const size_t end = line.find(',', free);
    line.replace(free + 12, end - free - 12, "0");
  }
  return line;
}

// Where two long lines first differ, for a short failure message.
std::string firstDifference(const std::string& a, const std::string& b) {
  size_t at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
  return "at byte " + std::to_string(at) + ": \"" + a.substr(at, 60) + "\" against \"" +
         b.substr(at, 60) + "\"";
}

TEST(ProgressE2ETest, LinesComeBeforeTheResponseAndEndAtItsTotals) {
  const Tree& tree = largeTree();
  ASSERT_GT(tree.files, 100000);
  auto engine = ChildProcess::start(engineExecutable(), engineOptions(tree.home));
  ASSERT_NE(engine, nullptr);

  // Today's answer first, and the same answer again with progress asked for.
  ASSERT_TRUE(engine->writeInput(scanLine(tree.root, "")));
  const std::string plain = engine->readLine().value_or("");
  ASSERT_TRUE(plain.starts_with(R"({"ok":true,"result":)")) << plain.substr(0, 200);

  const Clock::time_point start = Clock::now();
  ASSERT_TRUE(engine->writeInput(scanLine(tree.root, R"(,"PROGRESS":true)")));
  std::vector<ProgressLine> lines;
  std::string response;
  for (;;) {
    const std::optional<std::string> line = engine->readLine();
    ASSERT_TRUE(line) << "no response";
    if (auto progress = progressOf(*line)) {
      lines.push_back(*progress);
      continue;
    }
    response = *line;
    break;
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // A line after the response would come before the next answer.
  ASSERT_TRUE(engine->writeInput("{\"action\":\"x\"}\n"));
  EXPECT_EQ(engine->readLine(), R"({"ok":false,"error":"unknown desktop operation"})");

  EXPECT_TRUE(comparable(response) == comparable(plain))
      << firstDifference(comparable(response), comparable(plain));
  ASSERT_FALSE(lines.empty());
  // About five a second at most, and the final count.
  EXPECT_LE(static_cast<double>(lines.size()), 5 * seconds + 2) << seconds << " s";
  for (size_t i = 1; i < lines.size(); ++i) {
    EXPECT_GE(lines[i].folders, lines[i - 1].folders);
    EXPECT_GE(lines[i].files, lines[i - 1].files);
    EXPECT_GE(lines[i].bytes, lines[i - 1].bytes);
  }
  for (const ProgressLine& line : lines) {
    EXPECT_TRUE(line.path.empty() || line.path.starts_with(tree.root.string())) << line.path;
  }
  EXPECT_EQ(lines.back().folders, tree.folders);
  EXPECT_EQ(lines.back().files, tree.files);
  EXPECT_EQ(lines.back().bytes, tree.bytes);
  EXPECT_EQ(lines.back().bytes, scannedBytes(response));
  std::cout << "[ progress ] " << lines.size() << " lines in " << seconds << " s\n";

  engine->closeInput();
  EXPECT_EQ(engine->wait(), 0);
  EXPECT_EQ(engine->readAllError(), "");
}

// The scan's catalogue check waits on a server that never answers, so the
// interrupt is sure to come while the scan runs.
TEST(ProgressE2ETest, AnInterruptedScanAnswersContextCanceledAndNothingFollows) {
  if (auto reason = HttpsServer::unavailableReason()) GTEST_SKIP() << *reason;
  auto server = HttpsServer::shared();
  ASSERT_TRUE(server) << server.error().message();
  const std::string silent = (*server)->script({.silent = true});
  TempDir home;
  writeFile(home / "a" / "x", "x");
  auto options = engineOptions(home, (*server)->url(silent));
  for (const auto& [name, value] : (*server)->trustEnv()) options.env[name] = value;
  auto engine = ChildProcess::start(engineExecutable(), options);
  ASSERT_NE(engine, nullptr);

  ASSERT_TRUE(engine->writeInput(scanLine(home.path(), R"(,"progress":true)")));
  const std::optional<std::string> first = engine->readLine(10s);
  ASSERT_TRUE(first && progressOf(*first)) << first.value_or("(nothing)");
  ASSERT_TRUE(engine->interrupt());
  std::string answer;
  for (;;) {
    const std::optional<std::string> line = engine->readLine();
    ASSERT_TRUE(line) << "no response";
    if (progressOf(*line)) continue;
    answer = *line;
    break;
  }
  EXPECT_EQ(answer, R"({"ok":false,"error":"context canceled"})");
  engine->closeInput();
  EXPECT_EQ(engine->readAllOutput(), "");
  EXPECT_EQ(engine->wait(), 0);
}

}  // namespace
}  // namespace dravik::test
