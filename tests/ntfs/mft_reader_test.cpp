// The whole reader over hand-built volumes: what each kind of record becomes,
// extension records, a fragmented $MFT, damaged records and refused tables.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "base/context.h"
#include "ntfs/byte_source.h"
#include "ntfs/folder_totals.h"
#include "ntfs/mft_reader.h"
#include "ntfs/reparse.h"
#include "ntfs/volume_builder.h"
#include "support/temp_dir.h"

namespace dravik::test::ntfs {
namespace {

using dravik::ntfs::FolderListing;
using dravik::ntfs::Kind;
using dravik::ntfs::MemorySource;
using dravik::ntfs::readVolume;
using dravik::ntfs::VolumeIndex;

Result<VolumeIndex> readImage(VolumeBuilder& volume, size_t threads = 2) {
  MemorySource source(volume.image());
  // Small reads, so that even a small table is read by several threads.
  return readVolume(source, {threads, 4096});
}

// name -> entry of a folder's listing.
std::map<std::string, dravik::ntfs::FolderEntry> listing(const VolumeIndex& index,
                                                         uint32_t folder) {
  FolderListing out;
  index.list(folder, out);
  std::map<std::string, dravik::ntfs::FolderEntry> byName;
  for (const auto& entry : out.entries) byName[std::string(out.name(entry))] = entry;
  return byName;
}

constexpr uint64_t root = reference(5, 5);

TEST(NtfsVolumeReader, ReadsFoldersFilesAndTheirSizes) {
  VolumeBuilder volume;
  volume.folder(16, root, u"docs");
  volume.file(17, reference(16, 1), u"a.txt", "hello");
  volume.put(18, RecordWriter()
                     .standardInformation(0x20, 132000000000000000)
                     .fileName(reference(16, 1), u"LARGE~1.BIN", 2)
                     .fileName(reference(16, 1), u"large file.bin", 1)
                     .nonResidentData({0, 19, {{700, 20}}, 10240, 10000, 10000, std::nullopt, 0}));
  // A record not in use, as a deleted file leaves it.
  volume.put(19,
             RecordWriter(1024, 2, 0).fileName(reference(16, 1), u"gone.txt").residentData("x"));
  Result<VolumeIndex> read = readImage(volume);
  ASSERT_TRUE(read) << read.error().message();
  const VolumeIndex& index = *read;
  const auto top = listing(index, 5);
  ASSERT_EQ(top.size(), 1u) << "system files are no part of a walk";
  ASSERT_TRUE(top.contains("docs"));
  EXPECT_EQ(top.at("docs").kind, Kind::folder);
  const auto docs = listing(index, 16);
  ASSERT_EQ(docs.size(), 2u) << "the 8.3 twin is no name of its own, a deleted file none at all";
  EXPECT_EQ(docs.at("a.txt").bytes, 5);
  EXPECT_EQ(docs.at("a.txt").diskBytes, 0) << "resident data holds no cluster";
  EXPECT_EQ(docs.at("large file.bin").bytes, 10000);
  EXPECT_EQ(docs.at("large file.bin").diskBytes, 10240);
  EXPECT_EQ(docs.at("large file.bin").links, 1u);
  EXPECT_EQ(docs.at("large file.bin").id, reference(18, 1));
  EXPECT_EQ(docs.at("large file.bin").modifiedNs, (132000000000000000 - 116444736000000000) * 100);
  const dravik::ntfs::Subtree tree = dravik::ntfs::sumSubtree(index, 5);
  EXPECT_EQ(tree.files, 2);
  EXPECT_EQ(tree.folders.size(), 2u);
  EXPECT_EQ(tree.totals[0].bytes, 10005);
  EXPECT_EQ(tree.totals[0].diskBytes, 10240);
  EXPECT_EQ(index.counts().inUse, 19u) << "16 system records and 3 of ours";
}

TEST(NtfsVolumeReader, ReparseTagsDecideWhatIsALink) {
  using namespace dravik::ntfs;
  struct Case {
    const char* what;
    bool folder;
    uint32_t tag;
    bool tagInNameOnly;  // the reparse point lies in clusters; its names carry the tag
    Kind kind;
  };
  const Case cases[] = {
      {"symbolic link", false, tagSymlink, false, Kind::link},
      {"junction", true, tagMountPoint, false, Kind::folderLink},
      {"symbolic link to a folder", true, tagSymlink, false, Kind::folderLink},
      {"cloud placeholder", false, 0x9000601A, false, Kind::file},
      {"cloud folder", true, tagCloud, false, Kind::folder},
      {"WOF-compressed file", false, tagWof, false, Kind::file},
      {"deduplicated file", false, tagDedup, false, Kind::file},
      {"app execution alias", false, tagAppExecLink, false, Kind::file},
      {"link whose reparse data is not resident", false, tagSymlink, true, Kind::link},
  };
  for (const Case& c : cases) {
    VolumeBuilder volume;
    RecordWriter record(1024, 1, c.folder ? 3 : 1);
    record.standardInformation(0x400 | (c.folder ? 0x10 : 0x20))
        .fileName(root, u"entry", 1, c.tagInNameOnly ? c.tag : 0);
    if (c.folder) record.indexRoot();
    if (c.tagInNameOnly) {
      record.nonResident(0xC0, {0, 0, {{800, 1}}, 512, 40, 40, std::nullopt, 0});
    } else {
      record.reparsePoint(c.tag);
    }
    volume.put(16, record);
    Result<VolumeIndex> read = readImage(volume);
    ASSERT_TRUE(read) << read.error().message();
    const VolumeIndex& index = *read;
    const auto top = listing(index, 5);
    ASSERT_TRUE(top.contains("entry")) << c.what;
    EXPECT_EQ(top.at("entry").kind, c.kind) << c.what;
    EXPECT_EQ(index.reparseTag(16), c.tag) << c.what;
  }
}

TEST(NtfsVolumeReader, CloudPlaceholdersAndWofFilesCountWhatTheyHoldLocally) {
  VolumeBuilder volume;
  // A placeholder of 50,000 bytes of which 4,096 are on the disk.
  volume.put(
      16,
      RecordWriter()
          .standardInformation(0x400 | 0x200)
          .fileName(root, u"cloud.docx")
          .nonResidentData(
              {0, 97, {{std::nullopt, 89}, {900, 8}}, 50176, 50000, 50000, int64_t{4096}, 0x8000})
          .reparsePoint(0x9000601A));
  // CompactOS: the unnamed stream is a hole, the bytes are in WofCompressedData.
  volume.put(17,
             RecordWriter()
                 .standardInformation(0x400 | 0x200)
                 .fileName(root, u"tool.exe")
                 .nonResidentData(
                     {0, 195, {{std::nullopt, 196}}, 100352, 100000, 100000, int64_t{0}, 0x8000})
                 .nonResidentData({0, 15, {{920, 16}}, 8192, 7000, 7000, std::nullopt, 0},
                                  u"WofCompressedData")
                 .reparsePoint(dravik::ntfs::tagWof));
  Result<VolumeIndex> read = readImage(volume);
  ASSERT_TRUE(read) << read.error().message();
  const auto top = listing(*read, 5);
  EXPECT_EQ(top.at("cloud.docx").bytes, 50000);
  EXPECT_EQ(top.at("cloud.docx").diskBytes, 4096);
  EXPECT_EQ(top.at("tool.exe").bytes, 100000);
  EXPECT_EQ(top.at("tool.exe").diskBytes, 8192);
  EXPECT_EQ(read->counts().namedStreams, 0u) << "WofCompressedData is the file's own data";
}

// A file whose second name and data lie in extension record 17, listed by
// base record 16 in a resident or non-resident list.
struct ExtensionCase {
  const char* what;
  bool listNamesExtension = true;
  uint16_t extensionBaseSequence = 1;
  uint16_t baseFlags = 1;
  bool nonResidentList = false;
  // Expected:
  size_t names = 2;
  int64_t bytes = 3000;
  uint64_t orphans = 0;
  std::optional<int64_t> listClaims = std::nullopt;  // a size the list in clusters claims
};

TEST(NtfsVolumeReader, ExtensionRecordsCountOnlyWhenTheirBaseListsThem) {
  const ExtensionCase cases[] = {
      {"listed in a resident list"},
      {"listed in a list kept in clusters", true, 1, 1, true},
      {"not listed", false, 1, 1, false, 1, 0, 1},
      {"naming an earlier use of the base", true, 2, 1, false, 1, 0, 1},
      {"whose base is deleted", true, 1, 0, false, 0, 0, 1},
      {"listed in a list claiming a gigabyte", true, 1, 1, true, 1, 0, 1, int64_t{1} << 30},
  };
  for (const ExtensionCase& c : cases) {
    VolumeBuilder volume;
    volume.folder(20, root, u"other");
    std::vector<ListSpec> list = {{0x10, 0, reference(16, 1), u""},
                                  {0x30, 0, reference(16, 1), u""}};
    if (c.listNamesExtension) {
      list.push_back({0x30, 0, reference(17, 1), u""});
      list.push_back({0x80, 0, reference(17, 1), u""});
    }
    RecordWriter base(1024, 1, c.baseFlags);
    base.standardInformation(0x20).fileName(root, u"first");
    if (c.nonResidentList) {
      const std::vector<uint8_t> value = attributeListValue(list);
      volume.write(600, value);
      const int64_t size = c.listClaims.value_or(static_cast<int64_t>(value.size()));
      base.nonResidentAttributeList({0, 0, {{600, 1}}, 512, size, size, std::nullopt, 0});
    } else {
      base.attributeList(list);
    }
    volume.put(16, base);
    volume.put(17, RecordWriter(1024, 1)
                       .base(reference(16, c.extensionBaseSequence))
                       .fileName(reference(20, 1), u"second")
                       .nonResidentData({0, 7, {{640, 8}}, 4096, 3000, 3000, std::nullopt, 0}));
    Result<VolumeIndex> read = readImage(volume);
    ASSERT_TRUE(read) << read.error().message();
    const VolumeIndex& index = *read;
    const auto top = listing(index, 5);
    const auto other = listing(index, 20);
    EXPECT_EQ(top.contains("first") + other.contains("second"), static_cast<int>(c.names))
        << c.what;
    if (top.contains("first")) {
      EXPECT_EQ(top.at("first").bytes, c.bytes) << c.what;
      EXPECT_EQ(top.at("first").links, c.names) << c.what;
    }
    EXPECT_EQ(index.counts().orphanExtensions, c.orphans) << c.what;
    EXPECT_EQ(index.counts().nonResidentLists, c.nonResidentList ? 1u : 0u) << c.what;
  }
}

// Counts the bytes read through it.
class CountingSource : public MemorySource {
 public:
  using MemorySource::MemorySource;
  Status readAt(uint64_t offset, std::span<uint8_t> buffer) const override {
    read_ += buffer.size();
    return MemorySource::readAt(offset, buffer);
  }
  uint64_t read() const { return read_.load(); }

 private:
  mutable std::atomic<uint64_t> read_{0};
};

TEST(NtfsVolumeReader, AnAttributeListBeyondAnyRealOneIsNotRead) {
  VolumeBuilder::Shape shape;
  shape.clusters = 12000;
  VolumeBuilder volume(shape);
  // A list claiming 5 MiB, in clusters that hold that much.
  volume.put(16, RecordWriter()
                     .standardInformation(0x20)
                     .nonResidentAttributeList({0,
                                                10239,
                                                {{1000, 10240}},
                                                int64_t{5} << 20,
                                                int64_t{5} << 20,
                                                int64_t{5} << 20,
                                                std::nullopt,
                                                0})
                     .fileName(root, u"listed"));
  const CountingSource source(volume.image());
  Result<VolumeIndex> read = readVolume(source, {2, 4096});
  ASSERT_TRUE(read) << read.error().message();
  EXPECT_TRUE(listing(*read, 5).contains("listed"));
  EXPECT_EQ(read->counts().malformed, 1u);
  EXPECT_LT(source.read(), uint64_t{1} << 20) << "only the table is read";
}

// A table in two fragments: records 0-31 at cluster 8, 32-47 at cluster 300,
// the second run held by extension record 20 that $MFT's list names.
void fragmentTable(VolumeBuilder& volume) {
  const uint32_t recordBytes = volume.shape().recordBytes;
  const int64_t size = int64_t{48} * recordBytes;
  volume.put(0, RecordWriter(recordBytes, 1)
                    .standardInformation(0x6)
                    .attributeList({{0x10, 0, reference(0, 1), u""},
                                    {0x30, 0, reference(0, 1), u""},
                                    {0x80, 0, reference(0, 1), u""},
                                    {0x80, 64, reference(20, 1), u""}})
                    .fileName(root, u"$MFT")
                    .nonResidentData({0, 63, {{8, 64}}, size, size, size, std::nullopt, 0}));
  volume.put(20, RecordWriter(recordBytes, 1)
                     .base(reference(0, 1))
                     .nonResidentData({64, 95, {{300, 32}}, 0, 0, 0, std::nullopt, 0}));
}

TEST(NtfsVolumeReader, FollowsAFragmentedTableThroughItsAttributeList) {
  VolumeBuilder volume;
  fragmentTable(volume);
  volume.folder(24, root, u"near");
  // Record 40 lies in the second fragment; its old slot holds nothing.
  volume.write(300 + (40 - 32) * 2, RecordWriter()
                                        .standardInformation(0x20)
                                        .fileName(reference(24, 1), u"far.txt")
                                        .residentData("far away")
                                        .bytes());
  Result<VolumeIndex> read = readImage(volume);
  ASSERT_TRUE(read) << read.error().message();
  EXPECT_EQ(read->recordCount(), 48u);
  const auto near = listing(*read, 24);
  ASSERT_TRUE(near.contains("far.txt"));
  EXPECT_EQ(near.at("far.txt").bytes, 8);
  EXPECT_EQ(near.at("far.txt").id, reference(40, 1));
}

// Serves a volume, damaged at one spot for the first `damagedReads` reads that
// cover it, as a record being written while it is read.
class TearingSource : public dravik::ntfs::ByteSource {
 public:
  TearingSource(std::vector<uint8_t> bytes, uint64_t at, int damagedReads)
      : bytes_(std::move(bytes)), at_(at), left_(damagedReads) {}
  Status readAt(uint64_t offset, std::span<uint8_t> buffer) const override {
    TRY(MemorySource(bytes_).readAt(offset, buffer));
    std::lock_guard guard(lock_);
    if (at_ >= offset && at_ < offset + buffer.size() && left_ > 0) {
      --left_;
      buffer[at_ - offset] ^= 0x5A;
    }
    return {};
  }

 private:
  std::vector<uint8_t> bytes_;
  uint64_t at_;
  mutable int left_;
  mutable std::mutex lock_;
};

TEST(NtfsVolumeReader, ATornRecordIsReadAgainThenCountedNeverGuessed) {
  struct Case {
    int damagedReads;
    bool listed;
    uint64_t torn;
  };
  for (const Case c : {Case{0, true, 0}, Case{1, true, 0}, Case{2, false, 1}, Case{9, false, 1}}) {
    VolumeBuilder volume;
    volume.file(17, root, u"busy.txt", "being written");
    // The check value at the end of the record's second sector.
    const uint64_t check = 8 * 512 + 17 * 1024 + 1022;
    TearingSource source(volume.image(), check, c.damagedReads);
    Result<VolumeIndex> read = readVolume(source, {2, 4096});
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_EQ(listing(*read, 5).contains("busy.txt"), c.listed) << c.damagedReads;
    EXPECT_EQ(read->counts().torn, c.torn) << c.damagedReads;
  }
}

TEST(NtfsVolumeReader, RefusesTablesItCannotTrust) {
  struct Case {
    const char* what;
    void (*make)(VolumeBuilder&);
    const char* error;
  };
  const Case cases[] = {
      {"no NTFS signature", [](VolumeBuilder& v) { v.image()[3] = 'X'; },
       "read the Master File Table: not an NTFS volume"},
      {"a table of fewer records than the system's",
       [](VolumeBuilder& v) {
         v.put(0, RecordWriter()
                      .standardInformation(6)
                      .fileName(root, u"$MFT")
                      .nonResidentData({0, 15, {{8, 16}}, 8192, 8192, 8192, std::nullopt, 0}));
       },
       "read the Master File Table: the Master File Table is smaller than the file system's own "
       "records"},
      {"a table larger than the volume",
       [](VolumeBuilder& v) {
         v.put(0, RecordWriter()
                      .standardInformation(6)
                      .fileName(root, u"$MFT")
                      .nonResidentData({0,
                                        95,
                                        {{8, 96}},
                                        49152,
                                        int64_t{1} << 40,
                                        int64_t{1} << 40,
                                        std::nullopt,
                                        0}));
       },
       "read the Master File Table: the Master File Table is larger than the volume"},
      {"a table whose runs leave the volume",
       [](VolumeBuilder& v) {
         v.put(0,
               RecordWriter()
                   .standardInformation(6)
                   .fileName(root, u"$MFT")
                   .nonResidentData({0, 95, {{1000, 96}}, 49152, 49152, 49152, std::nullopt, 0}));
       },
       "read the Master File Table: the Master File Table's runs cannot be read"},
      {"a volume claiming more than the source holds",
       [](VolumeBuilder& v) { v.image().resize(size_t{60} * 512); },
       "read the Master File Table: the Master File Table is larger than the volume"},
      {"its own record torn", [](VolumeBuilder& v) { v.image()[8 * 512 + 1022] ^= 1; },
       "read the Master File Table: the Master File Table's own record cannot be read"},
      {"its own record not in use",
       [](VolumeBuilder& v) { v.put(0, RecordWriter(1024, 1, 0).fileName(root, u"$MFT")); },
       "read the Master File Table: the Master File Table's own record cannot be read"},
      {"a fragment's record missing",
       [](VolumeBuilder& v) {
         fragmentTable(v);
         v.put(20, RecordWriter(1024, 1, 0));
       },
       "read the Master File Table: the Master File Table's extension record cannot be read"},
  };
  for (const Case& c : cases) {
    VolumeBuilder volume;
    c.make(volume);
    Result<VolumeIndex> read = readImage(volume);
    ASSERT_FALSE(read) << c.what;
    EXPECT_EQ(read.error().message(), c.error) << c.what;
  }
}

// A volume whose file system reports its geometry, as Windows does.
class ReportingSource : public MemorySource {
 public:
  ReportingSource(std::span<const uint8_t> bytes, dravik::ntfs::ReportedGeometry reported)
      : MemorySource(bytes), reported_(reported) {}
  std::optional<dravik::ntfs::ReportedGeometry> reported() const override { return reported_; }

 private:
  dravik::ntfs::ReportedGeometry reported_;
};

TEST(NtfsVolumeReader, TheBootSectorMustAgreeWithWhatTheFileSystemReports) {
  VolumeBuilder volume;
  const VolumeBuilder::Shape& shape = volume.shape();
  const dravik::ntfs::ReportedGeometry same{
      shape.serial,      shape.clusters,   shape.sectorBytes,  shape.clusterBytes,
      shape.recordBytes, shape.mftCluster, uint64_t{48} * 1024};
  EXPECT_TRUE(readVolume(ReportingSource(volume.image(), same)));
  struct Case {
    const char* what;
    void (*change)(dravik::ntfs::ReportedGeometry&);
  };
  const Case cases[] = {
      {"serial", [](dravik::ntfs::ReportedGeometry& g) { ++g.serial; }},
      {"clusters", [](dravik::ntfs::ReportedGeometry& g) { g.totalClusters *= 2; }},
      {"cluster size", [](dravik::ntfs::ReportedGeometry& g) { g.bytesPerCluster = 4096; }},
      {"record size", [](dravik::ntfs::ReportedGeometry& g) { g.bytesPerRecord = 4096; }},
      {"table start", [](dravik::ntfs::ReportedGeometry& g) { ++g.mftCluster; }},
  };
  for (const Case& c : cases) {
    dravik::ntfs::ReportedGeometry other = same;
    c.change(other);
    Result<VolumeIndex> read = readVolume(ReportingSource(volume.image(), other));
    ASSERT_FALSE(read) << c.what;
    EXPECT_EQ(read.error().message(),
              "read the Master File Table: the boot sector differs from what the file system "
              "reports")
        << c.what;
  }
}

TEST(NtfsVolumeReader, NamesCountOnlyInFoldersInUseOfTheirSequence) {
  VolumeBuilder volume;
  volume.folder(16, root, u"here");
  volume.file(17, reference(16, 1), u"kept.txt", "1");
  volume.file(18, reference(16, 2), u"stale parent.txt", "22");    // the folder's earlier use
  volume.file(19, reference(17, 1), u"inside a file.txt", "333");  // a file is no folder
  volume.file(20, reference(46, 1), u"deleted parent.txt", "4444");
  volume.file(21, reference(900, 1), u"past the table.txt", "55555");
  Result<VolumeIndex> read = readImage(volume);
  ASSERT_TRUE(read) << read.error().message();
  const auto here = listing(*read, 16);
  EXPECT_EQ(here.size(), 1u);
  EXPECT_TRUE(here.contains("kept.txt"));
  EXPECT_EQ(read->counts().orphanNames, 4u);
  EXPECT_EQ(dravik::ntfs::sumSubtree(*read, 5).totals[0].bytes, 1);
}

TEST(NtfsVolumeReader, ADamagedTableCannotMakeAFolderCountTwiceOrLoop) {
  VolumeBuilder volume;
  // Folder 16 in the root and, damaged, inside its own subfolder 17 too.
  volume.put(16, RecordWriter(1024, 1, 3)
                     .standardInformation(0x10)
                     .fileName(root, u"a")
                     .fileName(reference(17, 1), u"again")
                     .indexRoot());
  volume.folder(17, reference(16, 1), u"b");
  volume.file(18, reference(17, 1), u"f", "four");
  Result<VolumeIndex> read = readImage(volume);
  ASSERT_TRUE(read) << read.error().message();
  const dravik::ntfs::Subtree tree = dravik::ntfs::sumSubtree(*read, 5);
  EXPECT_EQ(tree.folders.size(), 3u);
  EXPECT_EQ(tree.totals[0].bytes, 4);
  EXPECT_EQ(dravik::ntfs::sumSubtree(*read, 17).folders.size(), 2u) << "a loop is followed once";
}

TEST(NtfsVolumeReader, InterixFilesAreLinksAndDevicesByTheirData) {
  const std::string link = std::string("IntxLNK\x01", 8) + std::string("t\0a\0r\0", 6);
  const std::string device = std::string("IntxCHR\0", 8) + std::string(16, '\0');
  struct Case {
    const char* what;
    uint32_t attributes;
    std::string data;
    bool inClusters;
    Kind kind;
  };
  const Case cases[] = {
      {"link", 0x4, link, false, Kind::link},
      {"link kept in clusters", 0x4, link, true, Kind::link},
      {"device", 0x4, device, false, Kind::other},
      {"not a system file", 0x20, link, false, Kind::file},
      {"other data in clusters", 0x4, std::string(600, 'x'), true, Kind::file},
  };
  for (const Case& c : cases) {
    VolumeBuilder volume;
    RecordWriter record;
    record.standardInformation(c.attributes).fileName(root, u"entry");
    if (c.inClusters) {
      volume.write(700, std::vector<uint8_t>(c.data.begin(), c.data.end()));
      const auto size = static_cast<int64_t>(c.data.size());
      record.nonResidentData({0, 1, {{700, 2}}, 1024, size, size, std::nullopt, 0});
    } else {
      record.residentData(c.data);
    }
    volume.put(16, record);
    Result<VolumeIndex> read = readImage(volume);
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_EQ(listing(*read, 5).at("entry").kind, c.kind) << c.what;
  }
}

// Folders a (16) with c (18) inside it, and b (17); file 20 named a/x, a/c/y
// and b/z; file 21 named a/p and a/c/q; file 22 named a/c/only.
VolumeBuilder linkedVolume() {
  VolumeBuilder volume;
  volume.folder(16, root, u"a");
  volume.folder(17, root, u"b");
  volume.folder(18, reference(16, 1), u"c");
  volume.put(20, RecordWriter()
                     .standardInformation(0x20)
                     .fileName(reference(16, 1), u"x")
                     .fileName(reference(18, 1), u"y")
                     .fileName(reference(17, 1), u"z")
                     .nonResidentData({0, 0, {{800, 1}}, 512, 300, 300, std::nullopt, 0}));
  volume.put(21, RecordWriter()
                     .standardInformation(0x20)
                     .fileName(reference(16, 1), u"p")
                     .fileName(reference(18, 1), u"q")
                     .nonResidentData({0, 1, {{801, 2}}, 1024, 1000, 1000, std::nullopt, 0}));
  volume.file(22, reference(18, 1), u"only", "seven b");
  return volume;
}

TEST(NtfsVolumeReader, TotalsCountEachFileOnceAndShareWhatHasNamesOutside) {
  VolumeBuilder volume = linkedVolume();
  Result<VolumeIndex> read = readImage(volume);
  ASSERT_TRUE(read) << read.error().message();
  const dravik::ntfs::Subtree tree = dravik::ntfs::sumSubtree(*read, 5);
  EXPECT_EQ(tree.files, 3);
  EXPECT_EQ(tree.fileNames, 6);
  std::map<uint32_t, dravik::ntfs::FolderTotals> byRecord;
  for (size_t at = 0; at < tree.folders.size(); ++at) byRecord[tree.folders[at]] = tree.totals[at];
  struct Expected {
    uint32_t folder;
    int64_t bytes, diskBytes, sharedBytes, sharedDiskBytes;
  };
  for (const Expected e :
       {Expected{5, 1307, 1536, 0, 0}, Expected{16, 1307, 1536, 300, 512},
        Expected{18, 1307, 1536, 1300, 1536}, Expected{17, 300, 512, 300, 512}}) {
    const dravik::ntfs::FolderTotals& t = byRecord.at(e.folder);
    EXPECT_EQ(t.bytes, e.bytes) << e.folder;
    EXPECT_EQ(t.diskBytes, e.diskBytes) << e.folder;
    EXPECT_EQ(t.sharedBytes, e.sharedBytes) << e.folder;
    EXPECT_EQ(t.sharedDiskBytes, e.sharedDiskBytes) << e.folder;
  }
  // The same from inside a: names outside still make files shared.
  const dravik::ntfs::Subtree below = dravik::ntfs::sumSubtree(*read, 16);
  EXPECT_EQ(below.folders.size(), 2u);
  EXPECT_EQ(below.totals[0].bytes, 1307);
  EXPECT_EQ(below.totals[0].sharedBytes, 300);
}

TEST(NtfsVolumeReader, KeepsOnlyTheScanFolderAndFindsItByPath) {
  VolumeBuilder volume = linkedVolume();
  Result<VolumeIndex> read = readImage(volume);
  ASSERT_TRUE(read) << read.error().message();
  VolumeIndex& index = *read;
  EXPECT_EQ(index.folderAt(""), 5u);
  EXPECT_EQ(index.folderAt("a/c"), 18u);
  EXPECT_EQ(index.folderAt("\\A\\C\\"), 18u) << "Windows matches names ignoring case";
  EXPECT_EQ(index.folderAt("a/x"), std::nullopt) << "a file is no folder";
  EXPECT_EQ(index.folderAt("a/missing"), std::nullopt);
  const size_t before = index.memoryBytes();
  index.keepOnly(16);
  EXPECT_TRUE(listing(index, 17).empty()) << "nothing outside the scan folder is shown";
  EXPECT_TRUE(listing(index, 5).empty());
  EXPECT_EQ(listing(index, 16).size(), 3u);
  EXPECT_EQ(listing(index, 18).size(), 3u);
  EXPECT_LT(index.memoryBytes(), before);
  const dravik::ntfs::Subtree tree = dravik::ntfs::sumSubtree(index, 16);
  EXPECT_EQ(tree.totals[0].bytes, 1307);
  EXPECT_EQ(tree.totals[0].sharedBytes, 300);
  EXPECT_TRUE(dravik::ntfs::sumSubtree(index, 17).folders.empty());
}

// Cancels a context at its n-th read, and counts the reads.
class CancellingSource : public MemorySource {
 public:
  CancellingSource(std::span<const uint8_t> bytes, Context& ctx, uint64_t cancelAt)
      : MemorySource(bytes), ctx_(ctx), cancelAt_(cancelAt) {}
  Status readAt(uint64_t offset, std::span<uint8_t> buffer) const override {
    if (++reads_ == cancelAt_) ctx_.cancel();
    return MemorySource::readAt(offset, buffer);
  }
  uint64_t reads() const { return reads_.load(); }

 private:
  Context& ctx_;
  uint64_t cancelAt_;
  mutable std::atomic<uint64_t> reads_{0};
};

TEST(NtfsVolumeReader, ACancelledReadStopsOnceEachThreadsStretchIsParsed) {
  VolumeBuilder::Shape shape;
  shape.records = 1024;
  shape.clusters = 4096;
  VolumeBuilder volume(shape);
  // The first files have attribute lists in clusters past the table, each
  // a read of its own once the table is read.
  constexpr uint32_t listed = 64;
  for (uint32_t number = 16; number < shape.records; ++number) {
    const std::string text = "f" + std::to_string(number);
    const std::u16string name(text.begin(), text.end());
    if (number < 16 + listed) {
      volume.put(number, RecordWriter()
                             .standardInformation(0x20)
                             .nonResidentAttributeList(
                                 {0, 0, {{3000 + number, 1}}, 512, 32, 32, std::nullopt, 0})
                             .fileName(root, name));
    } else {
      volume.file(number, root, name, "x");
    }
  }
  constexpr size_t threads = 2;
  // Four records a read: the table takes 256, mapping it the few before.
  Context never;
  CancellingSource whole(volume.image(), never, 0);
  Result<VolumeIndex> all = readVolume(whole, {threads, 4096, nullptr, &never});
  ASSERT_TRUE(all) << all.error().message();
  EXPECT_EQ(all->counts().inUse, shape.records);
  EXPECT_EQ(all->counts().nonResidentLists, listed);
  ASSERT_GT(whole.reads(), 256u + listed);
  const uint64_t tableEnd = whole.reads() - listed;
  const uint64_t mapReads = tableEnd - 256;

  struct Case {
    const char* what;
    uint64_t cancelAt;  // 0: before the read starts
    uint64_t mostReads;
  };
  // Once cancelled, the thread that saw it finishes its stretch (or list)
  // and the other at most starts one; mapping the table is not cut short.
  const Case cases[] = {
      {"before the read", 0, 0},
      {"while the table is mapped", 1, mapReads},
      {"halfway through the table", tableEnd / 2, tableEnd / 2 + threads - 1},
      {"at the table's last read", tableEnd, tableEnd + threads - 1},
      {"among the lists", tableEnd + 2, tableEnd + 2 + threads - 1},
  };
  for (const Case& c : cases) {
    Context ctx;
    if (c.cancelAt == 0) ctx.cancel();
    CancellingSource source(volume.image(), ctx, c.cancelAt);
    Result<VolumeIndex> read = readVolume(source, {threads, 4096, nullptr, &ctx});
    ASSERT_FALSE(read) << c.what;
    EXPECT_EQ(read.error().kind(), ErrorKind::canceled) << c.what;
    EXPECT_EQ(read.error().message(), "context canceled") << c.what;
    EXPECT_LE(source.reads(), c.mostReads) << c.what;
  }
}

TEST(NtfsVolumeReader, ReadsAnImageFileWithSeveralReadsInFlight) {
  VolumeBuilder volume = linkedVolume();
  TempDir dir;
  writeFile(dir / "volume.img", std::string(volume.image().begin(), volume.image().end()));
  Result<std::unique_ptr<dravik::ntfs::ByteSource>> source =
      dravik::ntfs::openByteSource((dir / "volume.img").string());
  ASSERT_TRUE(source) << source.error().message();
  Result<VolumeIndex> read = readVolume(**source, {4, 4096});
  ASSERT_TRUE(read) << read.error().message();
  EXPECT_EQ(dravik::ntfs::sumSubtree(*read, 5).totals[0].bytes, 1307);
  // Reads past the end fail, and a missing image names its path.
  std::vector<uint8_t> buffer(512);
  EXPECT_FALSE((*source)->readAt(volume.image().size() - 100, buffer));
  Result<std::unique_ptr<dravik::ntfs::ByteSource>> missing =
      dravik::ntfs::openByteSource((dir / "missing.img").string());
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().message().find("missing.img"), std::string::npos);
}

}  // namespace
}  // namespace dravik::test::ntfs
