// What the Trash holds and what a clean gives back, through the built engine,
// on a file system of the test's own so that nothing else changes its figures.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "support/mount_linux.h"
#include "support/trash_fixture_linux.h"
#include "wire/json_document.h"

namespace dravik::test {
namespace {

namespace fs = std::filesystem;

// What `path` and everything in it take on the disk, as `du -sB1` counts.
int64_t diskBytes(const fs::path& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) {
    ADD_FAILURE() << "no " << path;
    return 0;
  }
  int64_t bytes = static_cast<int64_t>(st.st_blocks) * 512;
  if (S_ISDIR(st.st_mode)) {
    for (const fs::directory_entry& entry : fs::directory_iterator(path)) {
      bytes += diskBytes(entry.path());
    }
  }
  return bytes;
}

int64_t recordSeconds(const fs::path& record) {
  struct stat st {};
  EXPECT_EQ(lstat(record.c_str(), &st), 0) << record;
  return st.st_mtim.tv_sec;
}

// The "freeBytes" of a clean's answer; the test fails without one.
int64_t freeBytesOf(const std::string& answer) {
  const Result<JsonDocument> doc = JsonDocument::parse(answer);
  int64_t free = -1;
  if (doc) {
    doc->forEachChild(JsonDocument::rootId, [&](uint32_t top) {
      if (doc->node(top).key != "result") return;
      doc->forEachChild(top, [&](uint32_t member) {
        if (doc->node(member).key == "freeBytes") free = std::stoll(doc->node(member).text);
      });
    });
  }
  EXPECT_GE(free, 0) << answer;
  return free;
}

class TrashSizeE2ETest : public TrashFixture {
 protected:
  void SetUp() override {
    TrashFixture::SetUp();
    if (IsSkipped()) return;
    mounted_.emplace("tmpfs", home_.path(), "tmpfs", 0, "size=64m,mode=0700");
    if (!mounted_->ok())
      GTEST_SKIP() << "a file system of its own is needed: " << mounted_->error();
    // Two projects, each with a folder of dependencies of many small files.
    for (const auto& [project, files] : {std::pair{"a", 40}, std::pair{"b", 25}}) {
      const fs::path root = home_ / "code" / project;
      writeFile(root / "package.json", "{}");
      for (int i = 0; i < files; ++i) {
        writeFile(
            root / "node_modules" / ("pkg" + std::to_string(i % 4)) / (std::to_string(i) + ".js"),
            std::string(100 + i * 97, 'x'));
      }
    }
    start();
  }
  std::string cleanWhole(const ScanReply& scanned, const std::string& project) {
    const std::string id =
        itemWithPath(scanned, (home_ / "code" / project / "node_modules").string());
    EXPECT_NE(id, "") << project;
    return ask(R"({"action":"clean","scanId":")" + scanned.id + R"(","ids":[")" + id + R"("]})");
  }
  fs::path sizes() const { return homeTrash() / "directorysizes"; }
  int64_t blocks(const fs::path& path) const { return present(path) ? diskBytes(path) : 0; }

  // Unmounted after the engine ends (TearDown) and before the home goes.
  std::optional<Mounted> mounted_;
};

TEST_F(TrashSizeE2ETest, ACleanAddsWhatItMovedToTheTrashAndFreesNothingYet) {
  const ScanReply first = scan(home_.path());
  ASSERT_TRUE(first.trashBytes);
  EXPECT_EQ(*first.trashBytes, 0);

  // The first clean makes the Trash: its folders take no blocks on tmpfs, its
  // records and the size cache do.
  const std::string movedA = cleanWhole(first, "a");
  const fs::path entryA = homeTrash() / "files/node_modules";
  const fs::path recordA = homeTrash() / "info/node_modules.trashinfo";
  const int64_t bytesA = diskBytes(entryA);
  EXPECT_GT(bytesA, 40 * 4096 - 1);
  EXPECT_EQ(first.freeBytes - freeBytesOf(movedA), blocks(recordA) + blocks(sizes()));
  EXPECT_EQ(readFile(sizes()), std::to_string(bytesA) + " " +
                                   std::to_string(recordSeconds(recordA)) + " node_modules\n");

  const ScanReply second = scan(home_.path());
  ASSERT_TRUE(second.trashBytes);
  EXPECT_EQ(*second.trashBytes, *first.trashBytes + bytesA + blocks(recordA));
  EXPECT_EQ(second.freeBytes, freeBytesOf(movedA));

  const int64_t sizesBefore = blocks(sizes());
  const std::string movedB = cleanWhole(second, "b");
  const fs::path entryB = homeTrash() / "files/node_modules.2";
  const fs::path recordB = homeTrash() / "info/node_modules.2.trashinfo";
  const int64_t bytesB = diskBytes(entryB);
  EXPECT_EQ(second.freeBytes - freeBytesOf(movedB),
            blocks(recordB) + blocks(sizes()) - sizesBefore);
  EXPECT_EQ(readFile(sizes()), std::to_string(bytesA) + " " +
                                   std::to_string(recordSeconds(recordA)) + " node_modules\n" +
                                   std::to_string(bytesB) + " " +
                                   std::to_string(recordSeconds(recordB)) + " node_modules.2\n");
  const ScanReply third = scan(home_.path());
  ASSERT_TRUE(third.trashBytes);
  EXPECT_EQ(*third.trashBytes, *second.trashBytes + bytesB + blocks(recordB));

  // trash-cli still lists both and puts one back; the Trash is smaller by it.
  EXPECT_EQ(listed(), (std::vector<std::string>{(home_ / "code/a/node_modules").string(),
                                                (home_ / "code/b/node_modules").string()}));
  restore(home_ / "code/a/node_modules");
  EXPECT_TRUE(present(home_ / "code/a/node_modules/pkg0/0.js"));
  const ScanReply restored = scan(home_.path());
  ASSERT_TRUE(restored.trashBytes);
  EXPECT_EQ(*restored.trashBytes, bytesB + blocks(recordB));
}

TEST_F(TrashSizeE2ETest, TheCacheCountsAFolderOnlyWhileItsRecordKeepsItsTime) {
  ASSERT_EQ(withoutFreeBytes(cleanWhole(scan(home_.path()), "a")), movedAnswer(1));
  const fs::path recordA = homeTrash() / "info/node_modules.trashinfo";
  const int64_t bytesA = diskBytes(homeTrash() / "files/node_modules");
  const int64_t record = blocks(recordA);

  // A line with another figure and the record's time is taken as it stands:
  // the folder is not walked.
  const int64_t planted = bytesA + 1'000'000;
  writeFile(sizes(), "12 1 gone\n" + std::to_string(planted) + " " +
                         std::to_string(recordSeconds(recordA)) + " node_modules\nnot a line\n");
  const ScanReply cached = scan(home_.path());
  ASSERT_TRUE(cached.trashBytes);
  EXPECT_EQ(*cached.trashBytes, planted + record);

  // Once the record's time differs, the line says nothing and the folder is walked.
  const fs::file_time_type later = fs::last_write_time(recordA) + std::chrono::seconds(10);
  fs::last_write_time(recordA, later);
  const ScanReply walked = scan(home_.path());
  ASSERT_TRUE(walked.trashBytes);
  EXPECT_EQ(*walked.trashBytes, bytesA + record);
}

}  // namespace
}  // namespace dravik::test
