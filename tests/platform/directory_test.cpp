// The confined folder handle on real folders.
#include "platform/directory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "base/lexical_path.h"
#include "support/host.h"
#include "support/links.h"
#include "support/temp_dir.h"

namespace dravik::platform {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::writeFile;

std::map<std::string, DirEntry> byName(const Listing& listing) {
  std::map<std::string, DirEntry> entries;
  for (const DirEntry& entry : listing.entries) entries[std::string(listing.name(entry))] = entry;
  return entries;
}

class DirectoryTest : public ::testing::Test {
 protected:
  bool makeLink(const fs::path& target, const fs::path& link, bool folder) {
    const std::string failure = links_.symlink(target, link, folder);
    EXPECT_EQ(failure, "");
    return failure.empty();
  }
  TempDir dir;
  test::Links links_;  // removed before the folder they are in
};

TEST_F(DirectoryTest, ListingGivesTypesAndSizesWithoutFollowingLinks) {
  writeFile(dir / "root" / "a.txt", "hello");
  writeFile(dir / "root" / "empty", "");
  writeFile(dir / "root" / "sub" / "inner.bin", std::string(1000, 'x'));
  writeFile(dir / "outside" / "big", std::string(5000, 'y'));
  const std::string unicodeName = "\xc3\x84rger \xe2\x82\xac";  // "Ärger €"
  writeFile(dir / "root" / fs::u8path(unicodeName), "12");
  ASSERT_TRUE(makeLink(dir / "outside", dir / "root" / "to-folder", true));
  ASSERT_TRUE(makeLink(dir / "outside" / "big", dir / "root" / "to-file", false));

  auto root = Directory::open((dir / "root").string());
  ASSERT_TRUE(root) << root.error().message();
  Listing listing;
  ASSERT_TRUE(root->list(listing));
  const auto entries = byName(listing);
  ASSERT_EQ(entries.size(), 6u);
  EXPECT_EQ(entries.at("a.txt").type, EntryType::file);
  EXPECT_EQ(entries.at("a.txt").size, 5);
  EXPECT_TRUE(entries.at("a.txt").listedAsFile);
  EXPECT_EQ(entries.at("empty").size, 0);
  EXPECT_EQ(entries.at(unicodeName).size, 2);
  EXPECT_EQ(entries.at("sub").type, EntryType::folder);
  EXPECT_FALSE(entries.at("sub").listedAsFile);
  EXPECT_EQ(entries.at("to-folder").type, EntryType::folderLink);
  EXPECT_FALSE(entries.at("to-folder").listedAsFile);
  if (test::fileLinksVisible()) {
    EXPECT_EQ(entries.at("to-file").type, EntryType::link);
    EXPECT_FALSE(entries.at("to-file").listedAsFile);
  }
}

// A walk lists each folder once; a second listing, of the handle or of a
// duplicate sharing its position, must still give every entry.
TEST_F(DirectoryTest, ListingAgainGivesEveryEntry) {
  writeFile(dir / "root" / "a", "1");
  writeFile(dir / "root" / "b", "22");
  auto root = Directory::open((dir / "root").string());
  ASSERT_TRUE(root) << root.error().message();
  Listing first, second, third;
  ASSERT_TRUE(root->list(first));
  ASSERT_TRUE(root->list(second));
  auto copy = root->duplicate();
  ASSERT_TRUE(copy) << copy.error().message();
  ASSERT_TRUE(copy->list(third));
  EXPECT_EQ(byName(first).size(), 2u);
  EXPECT_EQ(byName(second).size(), 2u);
  EXPECT_EQ(byName(third).size(), 2u);
}

TEST_F(DirectoryTest, ChildOpensRefuseLinksAndNonFolders) {
  writeFile(dir / "root" / "sub" / "x", "1");
  writeFile(dir / "root" / "file", "1");
  writeFile(dir / "outside" / "secret", "1");
  ASSERT_TRUE(makeLink(dir / "outside", dir / "root" / "link", true));
  auto root = Directory::open((dir / "root").string());
  ASSERT_TRUE(root) << root.error().message();

  auto sub = root->openChild("sub");
  ASSERT_TRUE(sub) << sub.error().message();
  Listing listing;
  ASSERT_TRUE(sub->list(listing));
  ASSERT_EQ(listing.entries.size(), 1u);
  EXPECT_EQ(listing.name(listing.entries[0]), "x");

  if (!test::runningUnderWine()) {
    auto link = root->openChild("link");
    ASSERT_FALSE(link);
    EXPECT_TRUE(link.error().is(ErrorKind::link)) << link.error().message();
  }
  EXPECT_FALSE(root->openChild("file"));
  auto missing = root->openChild("missing");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is(ErrorKind::notFound)) << missing.error().message();

  // The root itself given as a link is refused as well.
  if (!test::runningUnderWine()) {
    auto linkedRoot = Directory::open((dir / "root" / "link").string());
    ASSERT_FALSE(linkedRoot);
    EXPECT_TRUE(linkedRoot.error().is(ErrorKind::link)) << linkedRoot.error().message();
  }
}

TEST_F(DirectoryTest, FolderSwappedAfterListingIsNotOpened) {
  writeFile(dir / "root" / "linked" / "x", "1");
  writeFile(dir / "root" / "replaced" / "x", "1");
  writeFile(dir / "outside" / "secret", "1");
  auto root = Directory::open((dir / "root").string());
  ASSERT_TRUE(root);
  Listing listing;
  ASSERT_TRUE(root->list(listing));
  const auto entries = byName(listing);
  ASSERT_EQ(entries.size(), 2u);

  // Swapped for a link to a folder outside.
  fs::rename(dir / "root" / "linked", dir / "linked-moved");
  ASSERT_TRUE(makeLink(dir / "outside", dir / "root" / "linked", true));
  EXPECT_FALSE(root->openChild("linked", entries.at("linked").id));
  // Swapped for another real folder: the listing's id tells them apart.
  fs::rename(dir / "root" / "replaced", dir / "replaced-moved");
  fs::create_directory(dir / "root" / "replaced");
  const uint64_t id = entries.at("replaced").id;
  ASSERT_NE(id, 0u);
  EXPECT_FALSE(root->openChild("replaced", id));
  // The folder that was listed, wherever it went, is the one the id names.
  auto moved = Directory::open((dir / "replaced-moved").string());
  ASSERT_TRUE(moved) << moved.error().message();
  EXPECT_EQ(moved->identity().index, id);
}

TEST_F(DirectoryTest, ClosedFolderReopensOnlyAsTheSameFolder) {
  fs::create_directories(dir / "root" / "a" / "b" / "c");
  auto root = Directory::open((dir / "root").string());
  ASSERT_TRUE(root);
  auto a = root->openChild("a");
  ASSERT_TRUE(a);
  auto b = a->openChild("b");
  ASSERT_TRUE(b);
  auto c = b->openChild("c");
  ASSERT_TRUE(c);
  const FileIdentity bIdentity = b->identity();
  b->close();

  const std::string below = (fs::path("a") / "b").string();
  auto again = Directory::reopen(*c, 1, *root, below, bIdentity);
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_EQ(again->identity(), bIdentity);
  EXPECT_TRUE(again->openChild("c"));
  // Two levels up from c, or down from the root by name, is a.
  auto a2 = Directory::reopen(*c, 2, *root, "a", a->identity());
  ASSERT_TRUE(a2) << a2.error().message();
  EXPECT_EQ(a2->identity(), a->identity());

  // Another folder in its place is refused.
  fs::rename(dir / "root" / "a" / "b", dir / "root" / "a" / "b-moved");
  fs::create_directories(dir / "root" / "a" / "b" / "c");
  auto impostor = root->openChild("a");
  ASSERT_TRUE(impostor);
  auto newB = impostor->openChild("b");
  ASSERT_TRUE(newB);
  auto newC = newB->openChild("c");
  ASSERT_TRUE(newC);
  EXPECT_FALSE(Directory::reopen(*newC, 1, *root, below, bIdentity));
}

// A file inside a listed folder is read through the folder's handle, only as
// the regular file the listing saw and only up to a bound.
TEST_F(DirectoryTest, FilesAreReadOnlyAsRegularFilesWithinTheirBound) {
  writeFile(dir / "root" / "cache.txt", "0123456789");
  writeFile(dir / "root" / "sub" / "x", "x");
  writeFile(dir / "outside.txt", "outside");
  const bool linked = test::fileLinksVisible();
  if (linked) {
    ASSERT_TRUE(makeLink(dir / "outside.txt", dir / "root" / "link.txt", false));
  }
  auto root = Directory::open((dir / "root").string());
  ASSERT_TRUE(root) << root.error().message();

  const auto whole = root->readFile("cache.txt", 10);
  ASSERT_TRUE(whole) << whole.error().message();
  EXPECT_EQ(*whole, "0123456789");
  const auto tooLong = root->readFile("cache.txt", 9);
  ASSERT_FALSE(tooLong);
  EXPECT_TRUE(tooLong.error().is(ErrorKind::tooLarge));
  EXPECT_FALSE(root->readFile("sub", 100));
  EXPECT_FALSE(root->readFile("missing", 100));
  if (linked) {
    EXPECT_FALSE(root->readFile("link.txt", 100));
  }
}

TEST_F(DirectoryTest, ProgramsAreRegularFilesTheOwnerMayRun) {
  writeFile(dir / "root" / "hello", "ELF");
  writeFile(dir / "root" / "notes", "text");
  fs::create_directories(dir / "root" / "folder");
  fs::permissions(dir / "root" / "hello", fs::perms::owner_exec, fs::perm_options::add);
  fs::permissions(dir / "root" / "folder", fs::perms::owner_exec, fs::perm_options::add);
  auto root = Directory::open((dir / "root").string());
  ASSERT_TRUE(root) << root.error().message();
  // Windows knows programs by their extension alone.
  EXPECT_EQ(root->isProgram("hello"), paths::nativeStyle == paths::PathStyle::posix);
  EXPECT_FALSE(root->isProgram("notes"));
  EXPECT_FALSE(root->isProgram("folder"));
  EXPECT_FALSE(root->isProgram("missing"));
}

}  // namespace
}  // namespace dravik::platform
