// Scan and clean through the built engine, as the front end does, with the
// real freedesktop Trash inside the temp home.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>

#include "support/engine_env.h"
#include "support/process.h"
#include "support/scan_reply.h"
#include "support/temp_dir.h"

namespace dravik::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* freshScan = R"({"ok":false,"error":"run a fresh scan before cleaning"})";

bool present(const fs::path& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

class CleanE2ETest : public ::testing::Test {
 protected:
  void SetUp() override {
    child_ = ChildProcess::start(engineExecutable(), engineOptions(home_));
    ASSERT_NE(child_, nullptr);
  }
  void TearDown() override {
    if (!child_) return;
    child_->closeInput();
    EXPECT_EQ(child_->wait(), 0);
    EXPECT_EQ(child_->readAllError(), "");
  }

  std::string ask(const std::string& line) {
    if (!child_->writeInput(line + "\n")) return "(not written)";
    return child_->readLine().value_or("(no answer)");
  }
  std::string clean(const std::string& scanId, const std::string& ids) {
    return withoutFreeBytes(
        ask(R"({"action":"clean","scanId":")" + scanId + R"(","ids":)" + ids + "}"));
  }
  std::string ok(int moved, const std::string& failed = "") {
    return R"({"ok":true,"result":{"moved":)" + std::to_string(moved) + R"(,"failed":[)" + failed +
           "]}}";
  }
  // The item whose only entry is `path` (relative to the home), or "".
  std::string itemAt(const ScanReply& scan, const std::string& path) {
    std::string id = itemWithPath(scan, (home_ / path).string());
    if (id.empty()) ADD_FAILURE() << "no item for " << path;
    return id;
  }
  // The Trash of the engine's user: XDG_DATA_HOME of the engine options.
  fs::path trash(const std::string& name) { return home_ / ".local/share/Trash" / name; }

  TempDir home_;
  std::unique_ptr<ChildProcess> child_;
};

TEST_F(CleanE2ETest, ReviewedTargetsGoToTheTrashOnce) {
  writeFile(home_ / "code/app/package.json", "{}");
  writeFile(home_ / "code/app/node_modules/left-pad/index.js", "module");
  writeFile(home_ / ".npm/_cacache/index-v5/entry", "cached");
  // A location that is only detected, never cleaned.
  writeFile(home_ / ".local/share/containers/storage/overlay/layer", "image");

  const ScanReply scan = parseScanReply(ask(R"({"action":"scan"})"));
  const std::string project = itemAt(scan, "code/app/node_modules");
  const std::string npm = itemAt(scan, ".npm/_cacache");
  const std::string podman = itemAt(scan, ".local/share/containers/storage");
  ASSERT_TRUE(scan.items.at(project).cleanable);
  ASSERT_TRUE(scan.items.at(npm).cleanable);
  ASSERT_FALSE(scan.items.at(podman).cleanable);

  const std::string notCleanable =
      R"({"ok":false,"error":"the selection contains an item that cannot be moved to the Trash"})";
  EXPECT_EQ(clean(scan.id, "[]"), R"({"ok":false,"error":"select at least one recommendation"})");
  EXPECT_EQ(ask(R"({"action":"clean","scanId":")" + scan.id + "\"}"),
            R"({"ok":false,"error":"select at least one recommendation"})");
  EXPECT_EQ(clean(scan.id, R"(["no-such-item"])"), notCleanable);
  EXPECT_EQ(clean(scan.id, R"([")" + npm + R"(",")" + podman + R"("])"), notCleanable);
  EXPECT_EQ(clean(std::string(32, '0'), R"([")" + npm + R"("])"), freshScan);
  EXPECT_TRUE(present(home_ / ".npm/_cacache/index-v5/entry"));
  EXPECT_FALSE(present(trash("")));

  // Still cleanable after every refusal; the id given twice moves once.
  EXPECT_EQ(clean(scan.id, R"([")" + project + R"(",")" + npm + R"(",")" + project + R"("])"),
            ok(2));
  EXPECT_FALSE(present(home_ / "code/app/node_modules"));
  EXPECT_FALSE(present(home_ / ".npm/_cacache"));
  EXPECT_EQ(readFile(trash("files/node_modules/left-pad/index.js")), "module");
  EXPECT_EQ(readFile(trash("files/_cacache/index-v5/entry")), "cached");
  for (const char* moved : {"code/app/node_modules", ".npm/_cacache"}) {
    const std::string name = fs::path(moved).filename().string();
    const std::string info = readFile(trash("info/" + name + ".trashinfo"));
    EXPECT_NE(info.find("\nPath=" + (home_ / moved).string() + "\n"), std::string::npos) << info;
  }
  EXPECT_EQ(readFile(home_ / ".local/share/containers/storage/overlay/layer"), "image");

  EXPECT_EQ(clean(scan.id, R"([")" + npm + R"("])"), freshScan);
}

TEST_F(CleanE2ETest, ATargetChangedSinceTheScanStays) {
  writeFile(home_ / "code/web/package.json", "{}");
  writeFile(home_ / "code/web/node_modules/react/index.js", "module");
  writeFile(home_ / ".cache/pip/http/blob", "wheel");

  const ScanReply scan = parseScanReply(ask(R"({"action":"scan"})"));
  const std::string project = itemAt(scan, "code/web/node_modules");
  const std::string pip = itemAt(scan, ".cache/pip");
  const fs::path modules = home_ / "code/web/node_modules";
  fs::last_write_time(modules, fs::last_write_time(modules) + std::chrono::seconds(1));

  EXPECT_EQ(clean(scan.id, R"([")" + project + R"(",")" + pip + R"("])"),
            ok(1, R"({"path":")" + modules.string() +
                      R"(","error":"the folder or file changed since the scan"})"));
  EXPECT_EQ(readFile(modules / "react/index.js"), "module");
  EXPECT_FALSE(present(home_ / ".cache/pip"));
  EXPECT_EQ(readFile(trash("files/pip/http/blob")), "wheel");

  // A fresh scan sees the folder as it is now and may clean it.
  const ScanReply again = parseScanReply(ask(R"({"action":"scan"})"));
  EXPECT_NE(again.id, scan.id);
  EXPECT_EQ(clean(scan.id, R"([")" + project + R"("])"), freshScan);
  EXPECT_EQ(clean(again.id, R"([")" + itemAt(again, "code/web/node_modules") + R"("])"), ok(1));
  EXPECT_FALSE(present(modules));
}

// Sets the modification time of `path` to `seconds` since the epoch; false
// when the file system cannot hold that time.
bool dateAt(const fs::path& path, int64_t seconds) {
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  struct stat st {};
  return utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0 &&
         lstat(path.c_str(), &st) == 0 && st.st_mtim.tv_sec == seconds;
}

TEST_F(CleanE2ETest, OneEntryOfAProjectMovesAloneAndAWrongOneMovesNothing) {
  const fs::path site = home_ / "code/site";
  writeFile(site / "package.json", "{}");
  writeFile(site / "node_modules/react/index.js", "module");
  writeFile(site / ".next/cache/webpack/chunk", "chunk");
  const std::string modules = (site / "node_modules").string();
  const std::string next = (site / ".next").string();

  const ScanReply scan = parseScanReply(ask(R"({"action":"scan"})"));
  std::string project;
  for (const auto& [id, item] : scan.items) {
    if (item.paths == std::vector<std::string>{next, modules}) project = id;
  }
  ASSERT_FALSE(project.empty()) << "no item with both artefacts";
  const auto cleanEntries = [&](const std::string& paths) {
    return withoutFreeBytes(ask(R"({"action":"clean","scanId":")" + scan.id + R"(","ids":[")" +
                                project + R"("],"entries":{")" + project + R"(":[)" + paths +
                                "]}}"));
  };

  EXPECT_EQ(cleanEntries(R"(")" + next + R"(",")" + (site / "src").string() + R"(")"),
            R"({"ok":false,"error":"the selection names an entry its item does not have"})");
  EXPECT_TRUE(present(site / ".next/cache/webpack/chunk"));
  EXPECT_FALSE(present(trash("")));

  EXPECT_EQ(cleanEntries(R"(")" + next + R"(")"), ok(1));
  EXPECT_FALSE(present(site / ".next"));
  EXPECT_EQ(readFile(trash("files/.next/cache/webpack/chunk")), "chunk");
  EXPECT_EQ(readFile(site / "node_modules/react/index.js"), "module");

  // The next scan offers what is left of the project.
  const ScanReply again = parseScanReply(ask(R"({"action":"scan"})"));
  EXPECT_EQ(again.items.at(project).paths, std::vector<std::string>{modules});
}

TEST_F(CleanE2ETest, FilesDatedAfter2262AreScannedAndCleaned) {
  // Nanoseconds since 1970 leave 64 bits in April 2262; file systems go on to
  // 2446 (ext4) and beyond.
  constexpr int64_t year2400 = 13'569'465'600;
  const fs::path project = home_ / "code/app";
  writeFile(project / "package.json", "{}");
  writeFile(project / "src/index.js", "code");
  writeFile(project / "node_modules/left-pad/index.js", "module");
  ASSERT_TRUE(dateAt(project / "package.json", 1'700'000'000));
  if (!dateAt(project / "src/index.js", year2400)) {
    GTEST_SKIP() << "this file system cannot hold a time after 2262";
  }
  // The clean compares the artefact's time and reads the scan folder's.
  ASSERT_TRUE(dateAt(project / "node_modules", year2400));
  ASSERT_TRUE(dateAt(home_.path(), year2400));

  const std::string answer = ask(R"({"action":"scan"})");
  const ScanReply scan = parseScanReply(answer);
  // The newest file is the one from 2400, read as the latest time there is.
  std::smatch modified;
  ASSERT_TRUE(std::regex_search(answer, modified, std::regex(R"re("modified":"([^"]*)")re")))
      << answer;
  EXPECT_EQ(modified[1].str(), "2262-04-11T23:47:16.854775807Z");
  const std::string item = itemAt(scan, "code/app/node_modules");
  ASSERT_TRUE(scan.items.at(item).cleanable);

  EXPECT_EQ(clean(scan.id, R"([")" + item + R"("])"), ok(1));
  EXPECT_EQ(readFile(trash("files/node_modules/left-pad/index.js")), "module");
}

}  // namespace
}  // namespace dravik::test
