// Identities as the clean and the hard-link count read them: the 128-bit id
// of FILE_ID_INFO with the volume's serial, wherever an open handle gives it.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/directory.h"
#include "platform/fs.h"
#include "platform/held_path.h"
#include "support/temp_dir.h"

namespace dravik::platform {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::writeFile;

// The identity the system gives `path`, read here on its own.
std::optional<FileIdentity> systemIdentity(const fs::path& path) {
  const HANDLE handle = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION data{};
  FILE_ID_INFO id{};
  const bool read = GetFileInformationByHandle(handle, &data) &&
                    GetFileInformationByHandleEx(handle, FileIdInfo, &id, sizeof id);
  CloseHandle(handle);
  if (!read) return std::nullopt;
  FileIdentity identity{data.dwVolumeSerialNumber, 0, 0};
  std::memcpy(&identity.index, id.FileId.Identifier, 8);
  std::memcpy(&identity.indexHigh, id.FileId.Identifier + 8, 8);
  return identity;
}

TEST(FileIdentityTest, EveryHandleGivesTheWholeFileId) {
  const TempDir dir;
  writeFile(dir / "scan" / "cache" / "blob", "bytes");
  const auto folder = systemIdentity(dir / "scan" / "cache");
  const auto file = systemIdentity(dir / "scan" / "cache" / "blob");
  ASSERT_TRUE(folder && file);

  const auto opened = statOpened((dir / "scan" / "cache").string());
  ASSERT_TRUE(opened) << opened.error().message();
  EXPECT_EQ(opened->identity, folder);
  const auto byPath = fileIdentity((dir / "scan" / "cache" / "blob").string());
  ASSERT_TRUE(byPath) << byPath.error().message();
  EXPECT_EQ(*byPath, *file);

  auto held = HeldPath::open((dir / "scan").string());
  ASSERT_TRUE(held) << held.error().message();
  EXPECT_EQ(held->rootIdentity(), systemIdentity(dir / "scan"));
  const auto checked = held->entryStatus("cache");
  ASSERT_TRUE(checked) << checked.error().message();
  EXPECT_EQ(checked->identity, folder);
  ASSERT_TRUE(held->enter("cache"));
  EXPECT_EQ(held->entryStatus("blob")->identity, file);

  // What the walk records of a folder a clean may move.
  auto scan = Directory::open((dir / "scan").string());
  ASSERT_TRUE(scan) << scan.error().message();
  auto cache = scan->openChild("cache");
  ASSERT_TRUE(cache) << cache.error().message();
  EXPECT_EQ(cache->status()->identity, folder);
}

// Created with CreateHardLinkW, as package managers' stores are.
TEST(FileIdentityTest, AFileWithSeveralNamesIsCountedByItsWholeId) {
  const TempDir dir;
  writeFile(dir / "store" / "single", "1");
  writeFile(dir / "store" / "shared", "22");
  ASSERT_TRUE(CreateHardLinkW((dir / "store" / "again").c_str(), (dir / "store" / "shared").c_str(),
                              nullptr));
  const auto shared = systemIdentity(dir / "store" / "shared");
  ASSERT_TRUE(shared);
  auto store = Directory::open((dir / "store").string());
  ASSERT_TRUE(store) << store.error().message();

  const auto single = store->linkCount("single");
  ASSERT_TRUE(single) << single.error().message();
  EXPECT_EQ(single->links, 1u);
  EXPECT_FALSE(single->identity);  // the listing's index serves
  for (const char* name : {"shared", "again"}) {
    SCOPED_TRACE(name);
    const auto counted = store->linkCount(name);
    ASSERT_TRUE(counted) << counted.error().message();
    EXPECT_EQ(counted->links, 2u);
    EXPECT_EQ(counted->identity, shared);
  }
  EXPECT_FALSE(store->linkCount("missing"));
}

}  // namespace
}  // namespace dravik::platform
