// The change journal's records, and the re-description of what changed
// while the table was read.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "ntfs/change_journal.h"
#include "ntfs/changes.h"
#include "ntfs/folder_totals.h"
#include "ntfs/mft_reader.h"
#include "ntfs/volume_builder.h"

namespace dravik::test::ntfs {
namespace {

using dravik::ntfs::JournalPosition;
using dravik::ntfs::JournalRecord;
using dravik::ntfs::VolumeIndex;

void put(std::vector<uint8_t>& out, size_t at, uint64_t value, size_t bytes) {
  for (size_t i = 0; i < bytes; ++i) out[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// One journal record of `version` (2, 3 or 4) as the file system writes it.
std::vector<uint8_t> journalRecord(uint16_t version, uint64_t file, uint64_t parent, int64_t usn,
                                   uint32_t reason, std::u16string_view name) {
  const size_t header = version == 2 ? 60 : version == 3 ? 76 : 64;
  const size_t nameBytes = version == 4 ? 0 : name.size() * 2;
  std::vector<uint8_t> out((header + nameBytes + 7) & ~size_t{7}, 0);
  put(out, 0, out.size(), 4);
  put(out, 4, version, 2);
  put(out, 8, file, 8);
  const size_t parentAt = version == 2 ? 16 : 24;
  put(out, parentAt, parent, 8);
  const size_t usnAt = version == 2 ? 24 : 40;
  put(out, usnAt, static_cast<uint64_t>(usn), 8);
  put(out, version == 2 ? 40 : version == 3 ? 56 : 48, reason, 4);
  if (version != 4) {
    const size_t lengthAt = version == 2 ? 56 : 72;
    put(out, lengthAt, nameBytes, 2);
    put(out, lengthAt + 2, header, 2);
    for (size_t i = 0; i < name.size(); ++i) put(out, header + 2 * i, name[i], 2);
  }
  return out;
}

std::vector<uint8_t> page(int64_t next, const std::vector<std::vector<uint8_t>>& records) {
  std::vector<uint8_t> out(8, 0);
  put(out, 0, static_cast<uint64_t>(next), 8);
  for (const auto& record : records) out.insert(out.end(), record.begin(), record.end());
  return out;
}

TEST(NtfsChangeJournal, DecodesEachVersionAndRefusesWhatDoesNotFit) {
  const std::vector<uint8_t> good =
      page(4096, {journalRecord(2, reference(40, 3), reference(5, 5), 1000, 0x100, u"new.txt"),
                  journalRecord(3, reference(41, 1), reference(40, 3), 1064, 0x2000, u"é.txt"),
                  journalRecord(4, reference(42, 7), reference(5, 5), 1200, 0x1, u"")});
  int64_t next = 0;
  std::vector<JournalRecord> records;
  ASSERT_TRUE(dravik::ntfs::decodeJournalPage(good, next, records));
  EXPECT_EQ(next, 4096);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].file, reference(40, 3));
  EXPECT_EQ(records[0].parent, reference(5, 5));
  EXPECT_EQ(records[0].usn, 1000);
  EXPECT_EQ(records[0].reason, 0x100u);
  EXPECT_EQ(records[0].name, "new.txt");
  EXPECT_EQ(records[1].file, reference(41, 1));
  EXPECT_EQ(records[1].parent, reference(40, 3));
  EXPECT_EQ(records[1].name, "\xC3\xA9.txt");
  EXPECT_EQ(records[2].file, reference(42, 7));
  EXPECT_EQ(records[2].usn, 1200);

  struct Case {
    const char* what;
    void (*damage)(std::vector<uint8_t>&);
  };
  const Case cases[] = {
      {"no position", [](std::vector<uint8_t>& p) { p.resize(4); }},
      {"a length past the page", [](std::vector<uint8_t>& p) { put(p, 8, 5000, 4); }},
      {"a length of 0", [](std::vector<uint8_t>& p) { put(p, 8, 0, 4); }},
      {"a record shorter than its version", [](std::vector<uint8_t>& p) { put(p, 8, 40, 4); }},
      {"a name past its record", [](std::vector<uint8_t>& p) { put(p, 8 + 58, 300, 2); }},
      {"an odd name length", [](std::vector<uint8_t>& p) { put(p, 8 + 56, 3, 2); }},
      {"an unknown version", [](std::vector<uint8_t>& p) { put(p, 8 + 4, 9, 2); }},
      {"a record cut short", [](std::vector<uint8_t>& p) { p.resize(p.size() - 4); }},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> damaged = good;
    c.damage(damaged);
    std::vector<JournalRecord> out;
    EXPECT_FALSE(dravik::ntfs::decodeJournalPage(damaged, next, out)) << c.what;
  }
}

TEST(NtfsChangeJournal, CoversAStretchOnlyWhileItKeepsIt) {
  struct Case {
    const char* what;
    JournalPosition before;
    JournalPosition after;
    bool covers;
  };
  const Case cases[] = {
      {"nothing changed", {7, 100, 5000}, {7, 100, 5000}, true},
      {"changes after the start", {7, 100, 5000}, {7, 100, 9000}, true},
      {"older records dropped, ours kept", {7, 100, 5000}, {7, 5000, 9000}, true},
      {"wrapped past the start", {7, 100, 5000}, {7, 6000, 9000}, false},
      {"made anew", {7, 100, 5000}, {8, 0, 9000}, false},
      {"behind the start", {7, 100, 5000}, {7, 100, 4000}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dravik::ntfs::journalCovers(c.before, c.after), c.covers) << c.what;
  }
  const std::vector<JournalRecord> records = {{reference(40, 1), 0, 90, 0, 0, ""},
                                              {reference(41, 1), 0, 100, 0, 0, ""},
                                              {reference(40, 2), 0, 150, 0, 0, ""},
                                              {reference(30, 1), 0, 199, 0, 0, ""},
                                              {reference(20, 1), 0, 200, 0, 0, ""}};
  EXPECT_EQ(dravik::ntfs::changedRecords(records, 100, 200), (std::vector<uint32_t>{30, 40, 41}));
}

constexpr uint64_t root = reference(5, 5);

// Folder 16 "old", 17 "new", file 18 "moved.txt" in old, 19 "gone.txt",
// folder 20 "before", file 22 with one name: the volume when the read starts.
VolumeBuilder volumeThen() {
  VolumeBuilder volume;
  volume.folder(16, root, u"old");
  volume.folder(17, root, u"new");
  volume.file(18, reference(16, 1), u"moved.txt", "12345");
  volume.file(19, root, u"gone.txt", "1");
  volume.folder(20, root, u"before");
  volume.file(21, reference(20, 1), u"inside.txt", "22");
  volume.file(22, root, u"linked.txt", "333");
  return volume;
}

// The same volume once the changes are made: 18 moved into new, 19 deleted,
// 20 renamed "after", 22 given a second name in extension record 23, and a
// new file in record 30.
VolumeBuilder volumeNow() {
  VolumeBuilder volume = volumeThen();
  volume.file(18, reference(17, 1), u"moved.txt", "12345");
  volume.put(19, RecordWriter(1024, 1, 0).fileName(root, u"gone.txt").residentData("1"));
  volume.folder(20, root, u"after");
  volume.put(22, RecordWriter()
                     .standardInformation(0x20)
                     .attributeList({{0x30, 0, reference(22, 1), u""},
                                     {0x30, 0, reference(23, 1), u""},
                                     {0x80, 0, reference(22, 1), u""}})
                     .fileName(root, u"linked.txt")
                     .residentData("333"));
  volume.put(23, RecordWriter().base(reference(22, 1)).fileName(reference(17, 1), u"second.txt"));
  volume.file(30, reference(17, 1), u"made.txt", "4444");
  return volume;
}

std::map<std::string, std::map<std::string, uint64_t>> everyListing(const VolumeIndex& index) {
  std::map<std::string, std::map<std::string, uint64_t>> all;
  for (const uint32_t folder : dravik::ntfs::sumSubtree(index, 5).folders) {
    dravik::ntfs::FolderListing listing;
    index.list(folder, listing);
    auto& names = all[std::to_string(folder)];
    for (const auto& entry : listing.entries) {
      names[std::string(listing.name(entry))] =
          entry.id ^ static_cast<uint64_t>(entry.bytes) << 32 ^ entry.links;
    }
  }
  return all;
}

std::vector<uint8_t> slot(VolumeBuilder& volume, uint32_t number) {
  const size_t at = volume.shape().mftCluster * volume.shape().clusterBytes + size_t{number} * 1024;
  return {volume.image().begin() + static_cast<ptrdiff_t>(at),
          volume.image().begin() + static_cast<ptrdiff_t>(at + 1024)};
}

TEST(NtfsChanges, RecordsReadAgainStandWhereTheyAreNow) {
  VolumeBuilder then = volumeThen();
  VolumeBuilder now = volumeNow();
  Result<VolumeIndex> read = dravik::ntfs::readVolume(dravik::ntfs::MemorySource(then.image()));
  Result<VolumeIndex> expected = dravik::ntfs::readVolume(dravik::ntfs::MemorySource(now.image()));
  ASSERT_TRUE(read && expected);
  ASSERT_NE(everyListing(*read), everyListing(*expected));
  std::vector<dravik::ntfs::ChangedRecord> changes;
  for (const uint32_t number : {18u, 19u, 20u, 22u, 30u}) {
    dravik::ntfs::ChangedRecord change{number, slot(now, number), {}};
    if (number == 22) change.extensions.push_back(slot(now, 23));
    changes.push_back(change);
  }
  dravik::ntfs::applyChanges(*read, changes);
  EXPECT_EQ(everyListing(*read), everyListing(*expected));
  EXPECT_EQ(dravik::ntfs::sumSubtree(*read, 5).totals[0].bytes, 5 + 2 + 3 + 4);
}

TEST(NtfsChanges, ARecordTornWhenReadAgainIsLeftOut) {
  VolumeBuilder then = volumeThen();
  Result<VolumeIndex> read = dravik::ntfs::readVolume(dravik::ntfs::MemorySource(then.image()));
  ASSERT_TRUE(read);
  std::vector<uint8_t> torn = slot(then, 18);
  torn[1022] ^= 0xFF;
  dravik::ntfs::applyChanges(*read, std::vector<dravik::ntfs::ChangedRecord>{{18, torn, {}}});
  dravik::ntfs::FolderListing listing;
  read->list(16, listing);
  EXPECT_TRUE(listing.entries.empty());
  EXPECT_EQ(read->counts().torn, 1u);
}

// A live volume: its bytes now, and a journal that recorded the changes.
class LiveSource : public dravik::ntfs::MemorySource {
 public:
  LiveSource(std::span<const uint8_t> bytes, JournalPosition now,
             std::vector<std::vector<uint8_t>> pages)
      : MemorySource(bytes), now_(now), pages_(std::move(pages)) {}
  Result<JournalPosition> journalPosition() const override { return now_; }
  Status readJournal(const JournalPosition&, int64_t,
                     std::vector<std::vector<uint8_t>>& pages) const override {
    pages = pages_;
    return {};
  }

 private:
  JournalPosition now_;
  std::vector<std::vector<uint8_t>> pages_;
};

TEST(NtfsChanges, TheJournalNamesWhatIsReadAgain) {
  VolumeBuilder then = volumeThen();
  VolumeBuilder now = volumeNow();
  Result<VolumeIndex> expected = dravik::ntfs::readVolume(dravik::ntfs::MemorySource(now.image()));
  ASSERT_TRUE(expected);
  const std::vector<std::vector<uint8_t>> pages = {
      page(2000, {journalRecord(2, reference(18, 1), reference(17, 1), 1000, 0x2000, u"moved.txt"),
                  journalRecord(2, reference(19, 1), root, 1100, 0x200, u"gone.txt"),
                  journalRecord(3, reference(20, 1), root, 1200, 0x2000, u"after")}),
      page(3000,
           {journalRecord(2, reference(22, 1), reference(17, 1), 2000, 0x10000, u"second.txt"),
            journalRecord(2, reference(30, 1), reference(17, 1), 2100, 0x100, u"made.txt"),
            // Before the read began: already in what was read.
            journalRecord(2, reference(21, 1), reference(20, 1), 900, 0x100, u"inside.txt")})};
  const JournalPosition before{7, 100, 1000};
  struct Case {
    const char* what;
    JournalPosition now;
    bool follows;
  };
  for (const Case c : {Case{"the journal kept everything", {7, 100, 3000}, true},
                       Case{"the journal wrapped", {7, 1500, 3000}, false},
                       Case{"the journal was made anew", {8, 0, 3000}, false}}) {
    Result<VolumeIndex> read = dravik::ntfs::readVolume(dravik::ntfs::MemorySource(then.image()));
    ASSERT_TRUE(read);
    const LiveSource live(now.image(), c.now, pages);
    const Status followed = dravik::ntfs::followJournal(*read, live, before);
    EXPECT_EQ(followed.has_value(), c.follows) << c.what;
    if (c.follows) {
      EXPECT_EQ(everyListing(*read), everyListing(*expected)) << c.what;
    }
  }
}

}  // namespace
}  // namespace dravik::test::ntfs
