#include "platform/fs.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "base/lexical_path.h"
#include "paths/path_rules.h"
#include "support/host.h"
#include "support/links.h"
#include "support/temp_dir.h"

namespace dravik {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

std::string str(const fs::path& p) {
  return p.string();
}

class FsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(t_ / "a" / "sub");
    test::writeFile(t_ / "a" / "sub" / "file.txt", "12345");
  }
  void link(const fs::path& target, const std::string& name, bool directory) {
    const std::string failure = links_.symlink(target, t_ / name, directory);
    ASSERT_EQ(failure, "") << "cannot create the symbolic link " << name;
  }
  TempDir t_;
  test::Links links_;
};

TEST_F(FsTest, StatusWithoutFollowingLinks) {
  link(t_ / "a", "dirlink", true);
  link(t_ / "a" / "sub" / "file.txt", "filelink", false);
  struct Row {
    std::string path;
    bool dir, regular, symlink, link;
  };
  const Row rows[] = {
      {str(t_ / "a"), true, false, false, false},
      {str(t_ / "a" / "sub" / "file.txt"), false, true, false, false},
      {str(t_ / "dirlink"), false, false, true, true},
      {str(t_ / "filelink"), false, false, true, true},
  };
  for (const Row& row : rows) {
    if (row.path == str(t_ / "filelink") && !test::fileLinksVisible()) continue;
    const Result<FileInfo> info = platform::statNoFollow(row.path);
    ASSERT_TRUE(info) << info.error().message();
    EXPECT_EQ(info->isDir, row.dir) << row.path;
    EXPECT_EQ(info->isRegular, row.regular) << row.path;
    // Wine shows a link as a reparse point but cannot tell its kind.
    if (!test::runningUnderWine()) {
      EXPECT_EQ(info->isSymlink, row.symlink) << row.path;
    }
    EXPECT_EQ(isLink(*info), row.link) << row.path;
    EXPECT_FALSE(info->identity) << row.path;
    EXPECT_EQ(info->path, row.path);
#ifdef _WIN32
    // Windows judges links by the reparse-point attribute as well.
    ASSERT_TRUE(info->attributes) << row.path;
    EXPECT_EQ((*info->attributes & platform::fileAttributeReparsePoint) != 0, row.link) << row.path;
#endif
  }
  const Result<FileInfo> file = platform::statNoFollow(str(t_ / "a" / "sub" / "file.txt"));
  ASSERT_TRUE(file);
  EXPECT_EQ(file->size, 5);
  EXPECT_EQ(file->name, "file.txt");
  EXPECT_GT(file->modifiedNs, int64_t{1'500'000'000} * 1'000'000'000);
}

TEST_F(FsTest, MissingPathIsNotFound) {
  const std::string missing = str(t_ / "a" / "missing");
  // A long path is named cut to a readable length.
  fs::path deep = t_ / "a" / "missing";
  for (int level = 0; level < 100; ++level) deep /= std::string(20, 'd');
  for (const std::string& path : {missing, str(t_ / "a" / "missing" / "deeper"), str(deep)}) {
    const Result<FileInfo> info = platform::statNoFollow(path);
    ASSERT_FALSE(info) << path;
    EXPECT_TRUE(info.error().is(ErrorKind::notFound)) << info.error().message();
    const std::string shown = paths::shortened(path);
    EXPECT_TRUE(info.error().message().starts_with(shown + ": ")) << info.error().message();
    EXPECT_EQ(shown == path, path.size() <= paths::shownPathBytes);
  }
}

TEST_F(FsTest, IdentityFollowsTheFileNotItsName) {
  const std::string file = str(t_ / "a" / "sub" / "file.txt");
  const std::string folder = str(t_ / "a");
  const Result<FileInfo> fileStatus = platform::statNoFollow(file);
  const Result<FileInfo> folderStatus = platform::statNoFollow(folder);
  ASSERT_TRUE(fileStatus && folderStatus);
  const Result<FileInfo> rememberedFile = platform::statOpened(file);
  const Result<FileInfo> rememberedFolder = platform::statOpened(folder);
  ASSERT_TRUE(rememberedFile) << rememberedFile.error().message();
  ASSERT_TRUE(rememberedFolder) << rememberedFolder.error().message();
  ASSERT_TRUE(rememberedFile->identity && rememberedFolder->identity);
  EXPECT_TRUE(rememberedFolder->isDir);
  EXPECT_EQ(rememberedFile->size, 5);

  // A record without identity has it read when compared.
  EXPECT_TRUE(platform::sameFile(*rememberedFile, *fileStatus));
  EXPECT_TRUE(platform::sameFile(*rememberedFolder, *folderStatus));
  EXPECT_FALSE(platform::sameFile(*rememberedFile, *folderStatus));

  // Another file put in its place under the same name is another file. It
  // exists before the swap, so it cannot reuse the old file's index.
  test::writeFile(t_ / "a" / "sub" / "new.txt", "12345");
  fs::rename(t_ / "a" / "sub" / "new.txt", t_ / "a" / "sub" / "file.txt");
  const Result<FileInfo> replaced = platform::statNoFollow(file);
  ASSERT_TRUE(replaced);
  EXPECT_FALSE(platform::sameFile(*rememberedFile, *replaced));
  EXPECT_FALSE(platform::sameFile(*rememberedFile, *fileStatus));  // read now, not at the query

  // Without a file behind the name there is no identity and no match.
  fs::remove(file);
  EXPECT_FALSE(platform::sameFile(*replaced, *replaced));
  EXPECT_FALSE(platform::sameFile(FileInfo{}, FileInfo{}));
}

TEST_F(FsTest, LazyIdentityDoesNotFollowAFinalLink) {
  if (test::runningUnderWine()) {
    GTEST_SKIP() << "Wine opens the target of a link even when asked for the link itself";
  }
  link(t_ / "a", "dirlink", true);
  const std::string linkPath = str(t_ / "dirlink");
  const Result<FileInfo> folder = platform::statOpened(str(t_ / "a"));
  const Result<FileInfo> linkStatus = platform::statNoFollow(linkPath);
  ASSERT_TRUE(folder && linkStatus);
  EXPECT_FALSE(platform::sameFile(*folder, *linkStatus));
  // Opening to remember follows it.
  const Result<FileInfo> throughLink = platform::statOpened(linkPath);
  ASSERT_TRUE(throughLink) << throughLink.error().message();
  EXPECT_TRUE(platform::sameFile(*folder, *throughLink));
}

struct ResolveRow {
  std::string path;
  std::string resolved;  // empty: an error is expected
  bool notFound = false;
};

void checkResolved(const std::vector<ResolveRow>& rows) {
  for (const ResolveRow& row : rows) {
    const Result<std::string> resolved = platform::resolveLinks(row.path);
    if (row.resolved.empty()) {
      ASSERT_FALSE(resolved) << row.path << " gave " << *resolved;
      EXPECT_EQ(resolved.error().is(ErrorKind::notFound), row.notFound)
          << resolved.error().message();
      EXPECT_NE(resolved.error().message(), "") << row.path;
    } else {
      ASSERT_TRUE(resolved) << row.path << ": " << resolved.error().message();
      EXPECT_EQ(*resolved, row.resolved) << row.path;
    }
  }
}

TEST_F(FsTest, ResolveLinksCleansPathsWithoutLinks) {
  const auto at = [&](const fs::path& p) { return str(t_ / p); };
  checkResolved({
      {at("a"), at("a")},
      {at(fs::path("a") / "." / "sub" / ".." / "sub"), at(fs::path("a") / "sub")},
      {at(fs::path("a") / "missing" / "x"), "", true},
      {at(fs::path("a") / "sub" / "file.txt" / "x"), ""},
  });
}

TEST_F(FsTest, ResolveLinksReplacesEverySymbolicLink) {
  if (test::runningUnderWine()) GTEST_SKIP() << "Wine cannot read the target of a link";
  link(t_ / "a" / "sub", "abs", true);
  link(fs::path("a") / "sub", "rel", true);
  link(fs::path("rel"), "chain", true);
  link(t_ / "a" / "sub" / "file.txt", "filelink", false);
  link(fs::path("loop2"), "loop1", true);
  link(fs::path("loop1"), "loop2", true);
  const auto at = [&](const fs::path& p) { return str(t_ / p); };
  checkResolved({
      {at("abs"), at(fs::path("a") / "sub")},
      {at(fs::path("rel") / "file.txt"), at(fs::path("a") / "sub" / "file.txt")},
      {at("chain"), at(fs::path("a") / "sub")},
      // ".." after a link leaves the link's target, not the link.
      {at(fs::path("chain") / ".."), at("a")},
      {at("filelink"), at(fs::path("a") / "sub" / "file.txt")},
      {at(fs::path("filelink") / "x"), ""},
      {at("loop1"), ""},
  });
}

TEST_F(FsTest, JunctionStaysWhenLastAndIsNotPassedThrough) {
  const std::string failure = links_.junction(t_ / "a", t_ / "junction");
  if (!failure.empty()) GTEST_SKIP() << "no directory junction on this host: " << failure;
  const Result<FileInfo> info = platform::statNoFollow(str(t_ / "junction"));
  ASSERT_TRUE(info) << info.error().message();
  EXPECT_TRUE(isLink(*info));
  EXPECT_FALSE(info->isDir);
  EXPECT_FALSE(info->isSymlink);

  const Result<std::string> last = platform::resolveLinks(str(t_ / "junction"));
  ASSERT_TRUE(last) << last.error().message();
  EXPECT_EQ(*last, str(t_ / "junction"));
  const Result<std::string> through = platform::resolveLinks(str(t_ / "junction" / "sub"));
  ASSERT_FALSE(through);
  EXPECT_TRUE(through.error().is(ErrorKind::link)) << through.error().message();
}

#ifdef _WIN32
TEST_F(FsTest, ResolvedPathsAreInCanonicalCase) {
  fs::create_directories(t_ / "MixedCase" / "Inner");
  std::string typed = str(t_ / "mixedcase" / "INNER");
  // The drive letter too.
  if (typed.size() > 1 && typed[1] == ':') typed[0] = static_cast<char>(std::tolower(typed[0]));
  const Result<std::string> resolved = platform::resolveLinks(typed);
  ASSERT_TRUE(resolved) << resolved.error().message();
  EXPECT_EQ(*resolved, str(t_ / "MixedCase" / "Inner"));
}

TEST_F(FsTest, LongPathsReachTheSystem) {
  fs::path deep = t_.path();
  while (deep.native().size() < 300) deep /= std::string(40, 'd');
  std::error_code ignored;
  fs::create_directories(fs::path(L"\\\\?\\" + deep.native()), ignored);
  const Result<FileInfo> info = platform::statNoFollow(str(deep));
  ASSERT_TRUE(info) << info.error().message();
  EXPECT_TRUE(info->isDir);
  const Result<std::string> resolved = platform::resolveLinks(str(deep));
  EXPECT_TRUE(resolved) << resolved.error().message();
  if (resolved) {
    EXPECT_EQ(*resolved, str(deep));
  }
  // The temp folder's own removal cannot reach that deep.
  for (fs::path p = deep; p != t_.path(); p = p.parent_path()) {
    RemoveDirectoryW((L"\\\\?\\" + p.native()).c_str());
  }
}
#endif

#ifndef _WIN32
TEST(FsMount, FolderWithAMountedFileSystemIsALink) {
  // A folder that already has a file system of its own mounted on it.
  std::string mounted;
  for (const char* candidate : {"/proc", "/dev/shm", "/sys", "/dev", "/run"}) {
    const auto parent = fs::path(candidate).parent_path();
    struct stat self {};
    struct stat up {};
    if (::stat(candidate, &self) == 0 && ::stat(parent.c_str(), &up) == 0 &&
        self.st_dev != up.st_dev) {
      mounted = candidate;
      break;
    }
  }
  if (mounted.empty()) GTEST_SKIP() << "no folder with a mounted file system was found";
  const Result<FileInfo> info = platform::statNoFollow(mounted);
  ASSERT_TRUE(info) << info.error().message();
  EXPECT_TRUE(isLink(*info)) << mounted;
  EXPECT_FALSE(info->isDir) << mounted;
  EXPECT_TRUE(platform::isMountPoint(*info)) << mounted;

  // The root of the whole tree is no mount point of anything above it, and an
  // ordinary folder is none either.
  const Result<FileInfo> root = platform::statNoFollow("/");
  ASSERT_TRUE(root);
  EXPECT_FALSE(isLink(*root));
  EXPECT_TRUE(root->isDir);
  TempDir t;
  const Result<FileInfo> plain = platform::statNoFollow(t.str());
  ASSERT_TRUE(plain);
  EXPECT_FALSE(isLink(*plain));
}
#endif

TEST(FsVolume, SizesOfTheVolume) {
  TempDir t;
  const platform::VolumeSpace space = platform::volumeSpace(t.str());
  EXPECT_GT(space.total, 0);
  EXPECT_GE(space.available, 0);
  EXPECT_LE(space.available, space.total);
  for (const std::string& path : {str(t / "missing"), std::string("a\0b", 3)}) {
    const platform::VolumeSpace none = platform::volumeSpace(path);
    EXPECT_EQ(none.total, 0) << path;
    EXPECT_EQ(none.available, 0) << path;
  }
}

}  // namespace
}  // namespace dravik
