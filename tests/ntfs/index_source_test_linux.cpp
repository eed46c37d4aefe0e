// The engine's walk with its folders listed from the volume's index, held to
// the same walk of the same image mounted through ntfs-3g.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <atomic>
#include <fstream>
#include <string>

#include "base/context.h"
#include "ntfs/byte_source.h"
#include "ntfs/folder_totals.h"
#include "ntfs/mft_reader.h"
#include "ntfs/ntfs_image_linux.h"
#include "paths/path_rules.h"
#include "platform/directory.h"
#include "scan/index_folder_source.h"
#include "scan/indexed_volume.h"
#include "scan/walk.h"
#include "support/cache_tag.h"
#include "support/shipped_catalog.h"

namespace dravik::test::ntfs {
namespace {

namespace fs = std::filesystem;

void write(const fs::path& path, size_t bytes, char fill = 'd') {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << std::string(bytes, fill);
}

// A home folder in small: projects with their dependencies and build
// outputs, a tagged cache, a known location, files with several names in
// and out of the scan folder, a link, a DOS name, a stream, a sparse file,
// names in other scripts; and a sibling of the scan folder that must stay
// out of sight.
void fillHome(const fs::path& mount) {
  const fs::path home = mount / "Users" / "dev";
  for (int p = 0; p < 3; ++p) {
    const fs::path project = home / "src" / ("app" + std::to_string(p));
    fs::create_directories(project);
    std::ofstream(project / "package.json") << R"({"name":"app","version":"1.0.0"})";
    write(project / "src" / "index.js", 900 + 37 * p);
    for (int k = 0; k < 12; ++k) {
      const fs::path package = project / "node_modules" / ("pkg-" + std::to_string(k));
      write(package / "package.json", 120);
      write(package / "index.js", 300 + 211 * k);
      write(package / "lib" / "big.js", 9000 + 1777 * k);
    }
    write(project / "dist" / "bundle.js", 50000 + p);
  }
  const fs::path crate = home / "rust" / "tool";
  fs::create_directories(crate);
  std::ofstream(crate / "Cargo.toml") << "[package]\nname = \"tool\"\n";
  write(crate / "src" / "main.rs", 400);
  write(crate / "target" / "debug" / "tool", 300000);
  std::ofstream(crate / "target" / "CACHEDIR.TAG") << cargoCacheTag;
  write(home / ".cache" / "pip" / "wheels" / "a.whl", 70000);
  write(home / ".git" / "objects" / "ab" / "cdef", 500);
  // Several names: all inside, and one outside the scan folder.
  write(home / "shared" / "one.bin", 20000);
  for (int n = 0; n < 30; ++n) {
    fs::create_directories(home / "shared" / "more");
    fs::create_hard_link(home / "shared" / "one.bin",
                         home / "shared" / "more" / ("n" + std::to_string(n)));
  }
  write(home / "half" / "inside.bin", 12345);
  fs::create_directories(mount / "Users" / "other");
  fs::create_hard_link(home / "half" / "inside.bin", mount / "Users" / "other" / "outside.bin");
  write(mount / "Users" / "other" / "private" / "secret.txt", 777);
  fs::create_symlink("../half/inside.bin", home / "shared" / "link.bin");
  const fs::path longName = home / "Documents" / "A long document name.txt";
  write(longName, 3333);
  const std::string dos = "ALONGD~1.TXT";
  ASSERT_EQ(::setxattr(longName.c_str(), "system.ntfs_dos_name", dos.data(), dos.size(), 0), 0);
  const std::string zone = "[ZoneTransfer]\nZoneId=3\n";
  ASSERT_EQ(::setxattr(longName.c_str(), "user.Zone.Identifier", zone.data(), zone.size(), 0), 0);
  fs::create_directories(home / "vm");
  std::ofstream(home / "vm" / "disk.img").close();
  fs::resize_file(home / "vm" / "disk.img", uint64_t{1} << 30);
  for (const char* name : {"café", "Привет", "日本語", "😀 emoji"}) {
    write(home / "intl" / name / (std::string(name) + ".txt"), 2000);
  }
  std::string deep = "deep";
  for (int d = 0; d < 20; ++d) deep += "/level-" + std::to_string(d);
  write(home / deep / "bottom.txt", 1234);
  fs::create_directories(home / "empty");
}

WalkInput inputFor(const fs::path& root, const platform::Directory& folder) {
  WalkInput input;
  input.root = root.string();
  input.folder = &folder;
  const std::string pip = (root / ".cache" / "pip").string();
  input.known[pathKey(pip)] = Candidate{pip, Category::packages, false};
  Result<CatalogFile> catalog = shippedCatalog();
  EXPECT_TRUE(catalog) << catalog.error().message();
  if (catalog) input.projectStacks = ProjectStacks(catalog->projectStacks());
  return input;
}

// ntfs-3g gives a folder's name index and a file held in its record blocks of
// their own, where the table counts the clusters of data alone: disk bytes
// are held to the reader's own totals, everything else to the mounted walk.
Node withoutDiskBytes(Node node) {
  node.diskBytes = 0;
  for (Node& child : node.children) child = withoutDiskBytes(std::move(child));
  return node;
}

Entry withoutDiskBytes(Entry entry) {
  entry.diskBytes = 0;
  entry.sharedDiskBytes = 0;
  return entry;
}

void expectSameWalk(const WalkResult& index, const WalkResult& mounted) {
  ASSERT_TRUE(index.node && mounted.node);
  EXPECT_EQ(withoutDiskBytes(*index.node), withoutDiskBytes(*mounted.node));
  EXPECT_EQ(index.bytes, mounted.bytes);
  EXPECT_EQ(index.complete, mounted.complete);
  EXPECT_EQ(index.skipped, mounted.skipped);
  ASSERT_EQ(index.projects.size(), mounted.projects.size());
  for (const auto& [path, project] : mounted.projects) {
    const auto found = index.projects.find(path);
    ASSERT_NE(found, index.projects.end()) << path;
    EXPECT_EQ(found->second.stack, project.stack) << path;
    ASSERT_EQ(found->second.entries.size(), project.entries.size()) << path;
    for (size_t at = 0; at < project.entries.size(); ++at) {
      EXPECT_EQ(withoutDiskBytes(found->second.entries[at].entry),
                withoutDiskBytes(project.entries[at].entry))
          << path;
      EXPECT_EQ(found->second.entries[at].sharedBytes, project.entries[at].sharedBytes) << path;
    }
    EXPECT_EQ(found->second.modifiedNs, project.modifiedNs) << path;
  }
  ASSERT_EQ(index.measurements.size(), mounted.measurements.size());
  for (const auto& [key, target] : mounted.measurements) {
    const auto found = index.measurements.find(key);
    ASSERT_NE(found, index.measurements.end()) << key;
    EXPECT_EQ(withoutDiskBytes(found->second.entry), withoutDiskBytes(target.entry)) << key;
    EXPECT_EQ(found->second.sharedBytes, target.sharedBytes) << key;
  }
  ASSERT_EQ(index.taggedCaches.size(), mounted.taggedCaches.size());
  for (const auto& [path, cache] : mounted.taggedCaches) {
    const auto found = index.taggedCaches.find(path);
    ASSERT_NE(found, index.taggedCaches.end()) << path;
    EXPECT_EQ(withoutDiskBytes(found->second.target.entry), withoutDiskBytes(cache.target.entry))
        << path;
  }
}

// Reads through another source and cancels a context at its n-th read.
class CancellingSource : public dravik::ntfs::ByteSource {
 public:
  CancellingSource(const dravik::ntfs::ByteSource& bytes, Context& ctx, uint64_t cancelAt)
      : bytes_(bytes), ctx_(ctx), cancelAt_(cancelAt) {}
  Status readAt(uint64_t offset, std::span<uint8_t> buffer) const override {
    if (++reads_ == cancelAt_) ctx_.cancel();
    return bytes_.readAt(offset, buffer);
  }
  uint64_t reads() const { return reads_.load(); }

 private:
  const dravik::ntfs::ByteSource& bytes_;
  Context& ctx_;
  uint64_t cancelAt_;
  mutable std::atomic<uint64_t> reads_{0};
};

TEST(NtfsIndexSource, TheWalkOverTheIndexIsTheWalkOverTheMountedVolume) {
  if (const std::optional<std::string> why = imagesUnavailable()) GTEST_SKIP() << *why;
  NtfsImage image(uint64_t{256} << 20, {});
  ASSERT_EQ(image.error(), "");
  fillHome(image.mount());
  ASSERT_TRUE(image.unmount());
  // Read-only from here, so that both walks see the very same volume.
  ASSERT_TRUE(image.mount(true));
  const fs::path root = image.mount() / "Users" / "dev";
  auto folder = platform::Directory::open(root.string());
  ASSERT_TRUE(folder) << folder.error().message();
  struct stat volume {};
  ASSERT_EQ(::stat(root.c_str(), &volume), 0);
  const IndexIds ids{static_cast<uint64_t>(volume.st_dev), false};
  auto source = dravik::ntfs::openByteSource(image.image());
  ASSERT_TRUE(source) << source.error().message();
  Context ctx;
  const std::unique_ptr<IndexedVolume> indexed =
      IndexedVolume::read(ctx, **source, std::nullopt, "Users/dev", *folder, ids);
  ASSERT_TRUE(indexed);
  // Nothing outside the scan folder is listed.
  const std::optional<uint32_t> outside = indexed->index().folderAt("Users/other");
  ASSERT_TRUE(outside);
  dravik::ntfs::FolderListing listing;
  indexed->index().list(*outside, listing);
  EXPECT_TRUE(listing.entries.empty());
  // Never for another folder than the one the scan opened.
  auto other = platform::Directory::open((image.mount() / "Users" / "other").string());
  ASSERT_TRUE(other) << other.error().message();
  EXPECT_FALSE(IndexedVolume::read(ctx, **source, std::nullopt, "Users/dev", *other, ids));
  EXPECT_FALSE(IndexedVolume::read(ctx, **source, std::nullopt, "Users/none", *folder, ids));
  // A scan cancelled before or while the table is read gets nothing of it.
  Context never;
  const CancellingSource counted(**source, never, 0);
  ASSERT_TRUE(IndexedVolume::read(never, counted, std::nullopt, "Users/dev", *folder, ids));
  ASSERT_GT(counted.reads(), 4u);
  for (const uint64_t cancelAt : {uint64_t{0}, uint64_t{2}, counted.reads() / 2, counted.reads()}) {
    Context cancelled;
    if (cancelAt == 0) cancelled.cancel();
    const CancellingSource cutShort(**source, cancelled, cancelAt);
    EXPECT_FALSE(IndexedVolume::read(cancelled, cutShort, std::nullopt, "Users/dev", *folder, ids))
        << "cancelled at read " << cancelAt;
    EXPECT_TRUE(cancelled.done()) << cancelAt;
  }
  const WalkInput input = inputFor(root, *folder);

  const WalkResult mounted = walkFolder(ctx, input);
  const FolderSource& fromIndex = indexed->source();
  const WalkResult listed = walkFolder(ctx, input, fromIndex);
  expectSameWalk(listed, mounted);
  // The walk over the index counts on the disk what the reader does.
  const std::optional<uint32_t> scanned = indexed->index().folderAt("Users/dev");
  ASSERT_TRUE(scanned);
  const dravik::ntfs::Subtree sums = dravik::ntfs::sumSubtree(indexed->index(), *scanned);
  ASSERT_FALSE(sums.totals.empty());
  EXPECT_GT(sums.totals[0].diskBytes, 0);
  EXPECT_EQ(listed.diskBytes, sums.totals[0].diskBytes);
  // What the tree was made to show.
  EXPECT_EQ(mounted.projects.size(), 4u);
  EXPECT_EQ(mounted.measurements.size(), 1u);
  EXPECT_GT(mounted.skipped, 0);

  // One thread, in its fixed order, the same.
  WalkOptions oneThread;
  oneThread.threads = 1;
  expectSameWalk(walkFolder(ctx, input, fromIndex, oneThread), mounted);
}

TEST(NtfsIndexSource, OpensOnlyWhatTheIndexNamesBelowTheScanFolder) {
  if (const std::optional<std::string> why = imagesUnavailable()) GTEST_SKIP() << *why;
  NtfsImage image(uint64_t{64} << 20, {});
  ASSERT_EQ(image.error(), "");
  const fs::path home = image.mount() / "Users" / "dev";
  write(home / "mine.txt", 10);
  write(home / "sub" / "kept.txt", 10);
  write(image.mount() / "Users" / "other" / "private" / "secret.txt", 10);
  ASSERT_TRUE(image.unmount());
  auto source = dravik::ntfs::openByteSource(image.image());
  ASSERT_TRUE(source) << source.error().message();
  Result<dravik::ntfs::VolumeIndex> index = dravik::ntfs::readVolume(**source);
  ASSERT_TRUE(index) << index.error().message();
  const std::optional<uint32_t> record = index->folderAt("Users/dev");
  ASSERT_TRUE(record);
  index->keepOnly(*record);
  ASSERT_TRUE(image.mount(false));
  auto folder = platform::Directory::open(home.string());
  ASSERT_TRUE(folder) << folder.error().message();
  struct stat volume {};
  ASSERT_EQ(::stat(home.c_str(), &volume), 0);
  const IndexFolderSource fromIndex(*index, *record, *folder,
                                    IndexIds{static_cast<uint64_t>(volume.st_dev), false});

  // Nothing above or beside the scan folder.
  for (const char* below : {"..", "../other", "../other/private"}) {
    EXPECT_FALSE(fromIndex.reopen(nullptr, 0, fromIndex.root(), below, {})) << below;
    EXPECT_FALSE(fromIndex.openChild(fromIndex.root(), below, 0)) << below;
  }
  platform::Listing listing;
  ASSERT_TRUE(fromIndex.root().list(listing));
  ASSERT_EQ(listing.entries.size(), 2u);
  uint64_t subId = 0;
  for (const platform::DirEntry& entry : listing.entries) {
    if (listing.name(entry) == "sub") subId = entry.id;
  }
  ASSERT_NE(subId, 0u);
  // Only the folder the listing named.
  EXPECT_FALSE(fromIndex.openChild(fromIndex.root(), "sub", subId + 1));
  auto sub = fromIndex.openChild(fromIndex.root(), "sub", subId);
  ASSERT_TRUE(sub) << sub.error().message();
  EXPECT_TRUE((*sub)->directory().isOpen());
  auto again = fromIndex.reopen(nullptr, 0, fromIndex.root(), "sub", (*sub)->identity());
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_EQ((*again)->identity(), (*sub)->identity());
  FileIdentity other = (*sub)->identity();
  ++other.index;
  EXPECT_FALSE(fromIndex.reopen(nullptr, 0, fromIndex.root(), "sub", other));

  // A folder made anew under the same name since the read is another
  // folder: its reads fail rather than count what the index did not see.
  fs::remove_all(home / "sub");
  write(home / "other-first" / "x", 1);
  write(home / "sub" / "new.txt", 10);
  auto replaced = fromIndex.openChild(fromIndex.root(), "sub", subId);
  ASSERT_TRUE(replaced) << replaced.error().message();
  EXPECT_FALSE((*replaced)->directory().isOpen());
}

}  // namespace
}  // namespace dravik::test::ntfs
