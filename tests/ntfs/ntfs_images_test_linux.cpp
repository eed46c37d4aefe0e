// The reader against real NTFS images made by mkntfs and filled through
// ntfs-3g, held to a walk of the mounted image and to Sleuth Kit's listing.
#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <fstream>
#include <random>
#include <set>

#include "ntfs/byte_source.h"
#include "ntfs/folder_totals.h"
#include "ntfs/mft_reader.h"
#include "ntfs/ntfs_image_linux.h"
#include "ntfs/oracle_walk_linux.h"

namespace dravik::test::ntfs {
namespace {

namespace fs = std::filesystem;
using dravik::ntfs::Kind;
using dravik::ntfs::VolumeIndex;

// Builds trees through the mount, the same for every run (fixed seed).
class TreeWriter {
 public:
  explicit TreeWriter(fs::path mount) : mount_(std::move(mount)) {}

  fs::path folder(const std::string& path) {
    fs::create_directories(mount_ / path);
    return mount_ / path;
  }
  fs::path file(const std::string& path, size_t bytes, char fill = 0) {
    fs::create_directories((mount_ / path).parent_path());
    std::ofstream out(mount_ / path, std::ios::binary);
    std::string chunk(std::min<size_t>(bytes, 65536), fill);
    if (fill == 0) {
      for (char& c : chunk) c = static_cast<char>('a' + rng_() % 26);
    }
    for (size_t left = bytes; left > 0;) {
      const size_t n = std::min(left, chunk.size());
      out.write(chunk.data(), static_cast<std::streamsize>(n));
      left -= n;
    }
    return mount_ / path;
  }
  // Mostly small files (many kept inside their records), some of a few
  // clusters, a few large.
  size_t size() {
    const uint32_t pick = rng_() % 100;
    if (pick < 40) return rng_() % 700;
    if (pick < 85) return 700 + rng_() % 20000;
    if (pick < 98) return 20000 + rng_() % 200000;
    return 300000 + rng_() % 1500000;
  }
  void link(const std::string& existing, const std::string& name) {
    fs::create_directories((mount_ / name).parent_path());
    fs::create_hard_link(mount_ / existing, mount_ / name);
  }
  void symlink(const std::string& target, const std::string& name) {
    fs::create_symlink(target, mount_ / name);
  }
  void attribute(const fs::path& path, const char* name, const std::string& value) {
    ASSERT_EQ(::setxattr(path.c_str(), name, value.data(), value.size(), 0), 0)
        << name << " on " << path;
  }
  void sparse(const std::string& path, uint64_t logical, std::vector<uint64_t> writes) {
    fs::create_directories((mount_ / path).parent_path());
    std::fstream out(mount_ / path, std::ios::out | std::ios::binary);
    out.close();
    fs::resize_file(mount_ / path, logical);
    std::fstream data(mount_ / path, std::ios::in | std::ios::out | std::ios::binary);
    const std::string block(8192, 'z');
    for (const uint64_t at : writes) {
      data.seekp(static_cast<std::streamoff>(at));
      data.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
  }
  uint32_t draw() { return rng_(); }
  const fs::path& mount() const { return mount_; }

 private:
  fs::path mount_;
  std::mt19937 rng_{42};
};

std::string bigEndian(uint32_t value) {
  return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
          static_cast<char>(value >> 8), static_cast<char>(value)};
}

// A developer's volume in small: projects with node_modules, a pnpm-like
// store linked into two of them, files with 40 and 120 names, DOS names,
// alternate data streams, a compressed folder, sparse files, deleted files,
// a deep chain, names in many scripts, links and empty folders.
void fillDeveloperTree(TreeWriter& tree, bool compression) {
  for (int p = 0; p < 3; ++p) {
    const std::string project = "Users/dev/src/proj" + std::to_string(p);
    tree.file(project + "/package.json", 300);
    tree.file(project + "/src/index.js", tree.size());
    for (int k = 0; k < 30; ++k) {
      const std::string package = project + "/node_modules/pkg-" + std::to_string(k);
      for (const char* name : {"package.json", "index.js", "lib/a.js", "lib/b.js", "README.md"}) {
        tree.file(package + "/" + name, tree.size());
      }
      if (k % 5 == 0) {
        tree.file(package + "/node_modules/dep/index.js", tree.size());
        tree.symlink("../index.js", package + "/node_modules/dep/link.js");
      }
    }
  }
  for (int f = 0; f < 150; ++f) {
    const std::string stored =
        "Users/dev/.pnpm-store/files/" + std::to_string(f % 16) + "/h" + std::to_string(f);
    tree.file(stored, tree.size());
    tree.link(stored, "Users/dev/src/proj0/node_modules/.pnpm/f" + std::to_string(f));
    if (f % 2 == 0)
      tree.link(stored, "Users/dev/src/proj1/node_modules/.pnpm/f" + std::to_string(f));
  }
  tree.file("many/target.bin", 3000);
  for (int n = 0; n < 119; ++n) {
    tree.link("many/target.bin", std::string(n % 2 ? "many/a/" : "many/b/") +
                                     "a-rather-long-name-for-link-" + std::to_string(n));
  }
  tree.file("forty/one.txt", 25000);
  for (int n = 0; n < 39; ++n) tree.link("forty/one.txt", "forty/more/n" + std::to_string(n));
  for (int d = 0; d < 60; ++d) {
    const std::string name = "Documents/A long document name " + std::to_string(d) + ".txt";
    const fs::path path = tree.file(name, tree.size());
    tree.attribute(path, "system.ntfs_dos_name", "DOC" + std::to_string(d) + "~1.TXT");
    if (d % 2 == 0) tree.attribute(path, "user.Zone.Identifier", "[ZoneTransfer]\nZoneId=3\n");
  }
  if (compression) {
    const fs::path logs = tree.folder("logs");
    tree.attribute(logs, "system.ntfs_attrib_be", bigEndian(0x10 | 0x800));
    for (int l = 0; l < 30; ++l) {
      tree.file("logs/build-" + std::to_string(l) + ".log", 10000 + tree.draw() % 30000, 'x');
    }
  }
  tree.sparse("vm/disk.img", uint64_t{1} << 30, {0, 1 << 20, 700 << 20});
  tree.sparse("vm/hole.img", uint64_t{3} << 30, {});
  for (int t = 0; t < 300; ++t) tree.file("tmp-build/o" + std::to_string(t), tree.size());
  fs::remove_all(tree.mount() / "tmp-build");
  std::string deep = "deep";
  for (int d = 0; d < 60; ++d) deep += "/level-" + std::to_string(d);
  tree.file(deep + "/bottom.txt", 1234);
  for (const char* name :
       {"café", "Привет", "Ελληνικά", "日本語", "中文目录", "ﬁle", "😀 emoji", "naïve—dash"}) {
    for (int f = 0; f < 3; ++f) {
      tree.file(std::string("intl/") + name + "/" + name + "-" + std::to_string(f) + ".txt",
                tree.size());
    }
  }
  for (int e = 0; e < 20; ++e) tree.folder("empty/e" + std::to_string(e));
}

// Every name of the reader's view: path below the root -> its entry.
void readerNames(const VolumeIndex& index, uint32_t folder, const std::string& path,
                 std::map<std::string, dravik::ntfs::FolderEntry>& out,
                 std::map<std::string, uint32_t>& folders) {
  folders[path] = folder;
  dravik::ntfs::FolderListing listing;
  index.list(folder, listing);
  for (const dravik::ntfs::FolderEntry& entry : listing.entries) {
    const std::string child = (path.empty() ? "" : path + "/") + std::string(listing.name(entry));
    out[child] = entry;
    if (entry.kind == Kind::folder) {
      readerNames(index, static_cast<uint32_t>(entry.id & 0xFFFFFFFFFFFF), child, out, folders);
    }
  }
}

OracleKind oracleKind(Kind kind) {
  switch (kind) {
    case Kind::file:
      return OracleKind::file;
    case Kind::folder:
      return OracleKind::folder;
    case Kind::link:
    case Kind::folderLink:
      return OracleKind::link;
    default:
      return OracleKind::other;
  }
}

// Reads the unmounted image and holds everything to the oracles. Files whose
// data lives inside their record hold no cluster: their disk bytes are 0,
// where ntfs-3g reports its own rounding of their length.
Result<VolumeIndex> readAndCompare(NtfsImage& image, OracleWalk& walk, bool sleuthKit = true) {
  EXPECT_TRUE(image.unmount());
  TRY_ASSIGN(auto source, dravik::ntfs::openByteSource(image.image()));
  TRY_ASSIGN(VolumeIndex index, dravik::ntfs::readVolume(*source));
  EXPECT_EQ(index.counts().torn, 0u);
  EXPECT_EQ(index.counts().malformed, 0u);
  EXPECT_EQ(index.counts().orphanNames, 0u);

  std::map<std::string, dravik::ntfs::FolderEntry> names;
  std::map<std::string, uint32_t> folders;
  readerNames(index, dravik::ntfs::rootRecord, "", names, folders);
  std::set<uint64_t> resident;
  for (const auto& [path, entry] : names) {
    const auto record = static_cast<uint32_t>(entry.id & 0xFFFFFFFFFFFF);
    if (entry.kind == Kind::file && (index.record(record).flags & dravik::ntfs::recordResident)) {
      resident.insert(record);
    }
  }
  sumFolders(walk, [&](uint64_t inode, int64_t blocks) {
    if (!resident.contains(inode)) return blocks;
    // ntfs-3g rounds a resident length up to whole sectors: never beyond a record.
    EXPECT_LE(blocks, index.geometry().bytesPerRecord) << "inode " << inode;
    return int64_t{0};
  });

  // Every name, its kind, record, size and disk bytes.
  EXPECT_EQ(names.size(), walk.names.size());
  for (const auto& [path, name] : walk.names) {
    const auto found = names.find(path);
    if (found == names.end()) {
      ADD_FAILURE() << "the reader misses " << path;
      continue;
    }
    const dravik::ntfs::FolderEntry& entry = found->second;
    EXPECT_EQ(oracleKind(entry.kind), name.kind) << path;
    EXPECT_EQ(entry.id & 0xFFFFFFFFFFFF, name.inode) << path;
    if (name.kind != OracleKind::file) continue;
    EXPECT_EQ(entry.bytes, name.size) << path;
    EXPECT_EQ(entry.diskBytes, name.diskBytes) << path;
    EXPECT_EQ(entry.links, walk.namesOf[name.inode]) << path;
  }
  for (const auto& [path, entry] : names) {
    if (!walk.names.contains(path)) ADD_FAILURE() << "the reader has " << path << " too";
  }
  // Every folder's totals.
  const dravik::ntfs::Subtree tree = dravik::ntfs::sumSubtree(index, dravik::ntfs::rootRecord);
  std::map<uint32_t, dravik::ntfs::FolderTotals> totals;
  for (size_t at = 0; at < tree.folders.size(); ++at) totals[tree.folders[at]] = tree.totals[at];
  EXPECT_EQ(tree.folders.size(), walk.folders.size());
  for (const auto& [path, expected] : walk.folders) {
    const auto folder = folders.find(path);
    if (folder == folders.end()) continue;
    const dravik::ntfs::FolderTotals& got = totals[folder->second];
    EXPECT_EQ((OracleTotals{got.bytes, got.diskBytes, got.sharedBytes, got.sharedDiskBytes}),
              expected)
        << "folder \"" << path << "\": bytes " << got.bytes << "/" << expected.bytes << " disk "
        << got.diskBytes << "/" << expected.diskBytes << " shared " << got.sharedBytes << "/"
        << expected.sharedBytes;
  }
  EXPECT_EQ(tree.files, walk.files);
  EXPECT_EQ(tree.fileNames, walk.fileNames);
  EXPECT_EQ(tree.links, walk.links);
  // Sleuth Kit reads the image on its own: the same names and records.
  std::map<std::string, uint64_t> ours;
  for (const auto& [path, entry] : names) ours[path] = entry.id & 0xFFFFFFFFFFFF;
  const std::optional<std::map<std::string, uint64_t>> listed = sleuthKitNames(image.image());
  EXPECT_EQ(listed.has_value(), sleuthKit);
  if (listed) {
    EXPECT_EQ(*listed, ours);
  }
  return index;
}

#define SKIP_WITHOUT_IMAGES()                                                             \
  do {                                                                                    \
    if (const std::optional<std::string> why = imagesUnavailable()) GTEST_SKIP() << *why; \
  } while (0)

TEST(NtfsImages, ADeveloperVolumeAgreesWithTheMountedWalkAndSleuthKit) {
  SKIP_WITHOUT_IMAGES();
  NtfsImage image(uint64_t{512} << 20, {});
  ASSERT_EQ(image.error(), "");
  TreeWriter tree(image.mount());
  fillDeveloperTree(tree, true);
  OracleWalk walk = walkMounted(image.mount());
  // A DOS name is the 8.3 twin, not a name: ntfs-3g counts it in st_nlink.
  EXPECT_EQ(walk.names.at("Documents/A long document name 0.txt").linkCount, 2u);
  Result<VolumeIndex> index = readAndCompare(image, walk);
  ASSERT_TRUE(index) << index.error().message();
  // What the tree was made to exercise.
  const dravik::ntfs::ReadCounts& counts = index->counts();
  EXPECT_GT(counts.attributeLists, 0u);
  EXPECT_GT(counts.nonResidentLists, 0u);
  EXPECT_GT(counts.extensions, 0u);
  EXPECT_GE(counts.namedStreams, 30u);
  EXPECT_EQ(walk.names.at("many/target.bin").linkCount, 120u);
  EXPECT_GT(walk.files, 700);
}

// A small tree for the other geometries: links, DOS names, a file of many
// clusters, a sparse one, names in other scripts, a link.
void fillSmallTree(TreeWriter& tree) {
  for (int f = 0; f < 120; ++f) tree.file("work/f" + std::to_string(f) + ".dat", tree.size());
  tree.file("work/large.bin", 300000);
  tree.file("shared/one.txt", 5000);
  // More names than a 4 KiB record holds.
  for (int n = 0; n < 79; ++n) tree.link("shared/one.txt", "work/links/n" + std::to_string(n));
  for (int d = 0; d < 10; ++d) {
    const fs::path path = tree.file("names/Long file name " + std::to_string(d) + ".txt", 100);
    tree.attribute(path, "system.ntfs_dos_name", "LONG" + std::to_string(d) + "~1.TXT");
  }
  tree.sparse("vm/disk.img", uint64_t{1} << 30, {1 << 20});
  tree.file("intl/日本語/テスト.txt", 2000);
  tree.file("intl/😀/😀.txt", 20);
  tree.symlink("../work/large.bin", "intl/large-link");
}

TEST(NtfsImages, OtherGeometriesAgreeToo) {
  SKIP_WITHOUT_IMAGES();
  struct Case {
    const char* what;
    uint64_t bytes;
    std::vector<std::string> options;
    uint32_t recordBytes;
    uint32_t clusterBytes;
    bool sleuthKit;
  };
  const Case cases[] = {
      {"4 KiB sectors and records", uint64_t{256} << 20, {"-s", "4096"}, 4096, 4096, true},
      {"64 KiB clusters", uint64_t{512} << 20, {"-c", "65536"}, 1024, 65536, true},
      {"2 MiB clusters", uint64_t{2} << 30, {"-c", "2097152"}, 1024, 2097152, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NtfsImage image(c.bytes, c.options);
    ASSERT_EQ(image.error(), "");
    TreeWriter tree(image.mount());
    fillSmallTree(tree);
    OracleWalk walk = walkMounted(image.mount());
    Result<VolumeIndex> index = readAndCompare(image, walk, c.sleuthKit);
    ASSERT_TRUE(index) << index.error().message();
    EXPECT_EQ(index->geometry().bytesPerRecord, c.recordBytes);
    EXPECT_EQ(index->geometry().bytesPerCluster, c.clusterBytes);
    EXPECT_GT(index->counts().attributeLists, 0u);
  }
}

TEST(NtfsImages, AFileInThousandsOfRunsOverExtensionRecords) {
  SKIP_WITHOUT_IMAGES();
  NtfsImage image(uint64_t{64} << 20, {});
  ASSERT_EQ(image.error(), "");
  TreeWriter tree(image.mount());
  // Fill the volume with small files, free every other one, then write one
  // file into the holes until the volume is full.
  int made = 0;
  for (;; ++made) {
    const fs::path path = image.mount() / "fill" / ("f" + std::to_string(made));
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    const std::string block(8192, 'f');
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
    out.close();
    if (!out || fs::file_size(path) != block.size()) break;
  }
  ASSERT_GT(made, 2000);
  for (int f = 0; f < made; f += 2) fs::remove(image.mount() / "fill" / ("f" + std::to_string(f)));
  {
    std::ofstream out(image.mount() / "fragmented.bin", std::ios::binary);
    const std::string block(4096, 'g');
    while (out.write(block.data(), static_cast<std::streamsize>(block.size()))) {
    }
  }
  OracleWalk walk = walkMounted(image.mount());
  ASSERT_GT(walk.names.at("fragmented.bin").size, int64_t{8} << 20);
  Result<VolumeIndex> index = readAndCompare(image, walk);
  ASSERT_TRUE(index) << index.error().message();
  // Its runs do not fit one record: the list names the extension records
  // that hold the rest of its data.
  const auto record = static_cast<uint32_t>(walk.names.at("fragmented.bin").inode);
  EXPECT_NE(index->record(record).flags & dravik::ntfs::recordHasList, 0);
  EXPECT_GE(index->counts().extensions, 2u);
}

}  // namespace
}  // namespace dravik::test::ntfs
