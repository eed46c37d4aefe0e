// The decoding of single FILE records: fixups, attribute bounds, runs.
#include <gtest/gtest.h>

#include <cstring>

#include "ntfs/file_record.h"
#include "ntfs/volume_builder.h"

namespace dravik::test::ntfs {
namespace {

using dravik::ntfs::applyFixups;
using dravik::ntfs::decodeRuns;
using dravik::ntfs::Extent;
using dravik::ntfs::FileRecord;
using dravik::ntfs::Fixup;
using dravik::ntfs::parseFileRecord;
using NtfsRun = dravik::ntfs::Run;

void set32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
  std::memcpy(bytes.data() + at, &value, sizeof value);
}
void set16(std::vector<uint8_t>& bytes, size_t at, uint16_t value) {
  std::memcpy(bytes.data() + at, &value, sizeof value);
}

std::vector<uint8_t> plainFile() {
  return RecordWriter()
      .standardInformation(0x20, 131000000000000000)
      .fileName(reference(5, 5), u"notes.txt")
      .residentData("hello")
      .bytes();
}

TEST(NtfsFileRecord, FixupsRestoreEachStrideOrRefuse) {
  struct Case {
    const char* what;
    void (*damage)(std::vector<uint8_t>&);
    Fixup expected;
  };
  const Case cases[] = {
      {"whole", [](std::vector<uint8_t>&) {}, Fixup::ok},
      {"second sector written part way", [](std::vector<uint8_t>& r) { r[1022] ^= 0xFF; },
       Fixup::torn},
      {"first sector's check differs", [](std::vector<uint8_t>& r) { r[510] ^= 0x01; },
       Fixup::torn},
      {"no signature", [](std::vector<uint8_t>& r) { r[0] = 'B'; }, Fixup::empty},
      {"sequence past the first sector", [](std::vector<uint8_t>& r) { set16(r, 4, 508); },
       Fixup::malformed},
      {"odd sequence offset", [](std::vector<uint8_t>& r) { set16(r, 4, 0x31); }, Fixup::malformed},
      {"count for another record size", [](std::vector<uint8_t>& r) { set16(r, 6, 9); },
       Fixup::malformed},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> record = plainFile();
    c.damage(record);
    EXPECT_EQ(applyFixups(record), c.expected) << c.what;
  }
  // Undone fixups give the values the writer saved.
  std::vector<uint8_t> record = plainFile();
  ASSERT_EQ(applyFixups(record), Fixup::ok);
  EXPECT_EQ(record[510], 0);
  EXPECT_EQ(record[1022], 0);
}

TEST(NtfsFileRecord, ReadsNamesSizesAndTimes) {
  std::vector<uint8_t> bytes =
      RecordWriter()
          .standardInformation(0x20, 131000000000000000)
          .fileName(reference(40, 3), u"LONGFI~1.TXT", 2)
          .fileName(reference(40, 3), u"long file.txt", 1)
          .nonResidentData({0, 9, {{100, 10}}, 5120, 5000, 5000, std::nullopt, 0})
          .residentData("ads", u"Zone.Identifier")
          .bytes();
  ASSERT_EQ(applyFixups(bytes), Fixup::ok);
  FileRecord record;
  ASSERT_TRUE(parseFileRecord(bytes, record));
  EXPECT_TRUE(record.inUse());
  EXPECT_FALSE(record.isFolder());
  EXPECT_EQ(record.attributes, 0x20u);
  EXPECT_EQ(record.modifiedTime, 131000000000000000);
  ASSERT_EQ(record.names.size(), 2u);
  EXPECT_EQ(record.names[0].nameSpace, 2);
  EXPECT_EQ(record.names[1].parent, reference(40, 3));
  std::string name;
  dravik::ntfs::appendUtf16(name, record.names[1].name);
  EXPECT_EQ(name, "long file.txt");
  EXPECT_TRUE(record.data.present);
  EXPECT_FALSE(record.data.resident);
  EXPECT_EQ(record.data.size, 5000);
  EXPECT_EQ(record.data.allocated, 5120);
  EXPECT_EQ(record.namedStreams, 1);
}

TEST(NtfsFileRecord, CompressedAndSparseStreamsCountTheirCompressedSize) {
  struct Case {
    uint16_t flags;
    int64_t expected;
  };
  for (const Case c : {Case{0x0001, 8192}, Case{0x8000, 8192}, Case{0x0000, 65536}}) {
    std::vector<uint8_t> bytes = RecordWriter()
                                     .standardInformation(0x20)
                                     .fileName(reference(5, 5), u"f")
                                     .nonResidentData({0,
                                                       127,
                                                       {{std::nullopt, 112}, {200, 16}},
                                                       65536,
                                                       65536,
                                                       65536,
                                                       int64_t{8192},
                                                       c.flags})
                                     .bytes();
    ASSERT_EQ(applyFixups(bytes), Fixup::ok);
    FileRecord record;
    ASSERT_TRUE(parseFileRecord(bytes, record));
    EXPECT_EQ(record.data.allocated, c.expected) << c.flags;
  }
}

TEST(NtfsFileRecord, RefusesAttributesThatDoNotFit) {
  // Offsets of the first attribute ($STANDARD_INFORMATION) of plainFile().
  constexpr size_t first = 0x38;
  struct Case {
    const char* what;
    void (*damage)(std::vector<uint8_t>&);
  };
  const Case cases[] = {
      {"length 0", [](std::vector<uint8_t>& r) { set32(r, first + 4, 0); }},
      {"length past the used size", [](std::vector<uint8_t>& r) { set32(r, first + 4, 4000); }},
      {"length that wraps an offset sum",
       [](std::vector<uint8_t>& r) { set32(r, first + 4, 0xFFFFFFF8); }},
      {"used size past the record", [](std::vector<uint8_t>& r) { set32(r, 0x18, 2000); }},
      {"first attribute past the used size", [](std::vector<uint8_t>& r) { set16(r, 0x14, 1000); }},
      {"value past its attribute", [](std::vector<uint8_t>& r) { set32(r, first + 0x10, 500); }},
      {"name past its attribute", [](std::vector<uint8_t>& r) { r[first + 9] = 200; }},
      {"a file name longer than its value",
       [](std::vector<uint8_t>& r) {
         // The second attribute, $FILE_NAME: its value starts 0x18 in, its
         // name's length at 0x40 of the value.
         const size_t second = first + (r[first + 4] | (r[first + 5] << 8));
         r[second + 0x18 + 0x40] = 250;
       }},
      {"an attribute running past the record",
       [](std::vector<uint8_t>& r) {
         const size_t second = first + (r[first + 4] | (r[first + 5] << 8));
         set32(r, second + 4, 0x1000);
         set16(r, second + 0x14, 0x400);
       }},
      {"standard information too short",
       [](std::vector<uint8_t>& r) { set32(r, first + 0x10, 0x10); }},
      {"no end marker",
       [](std::vector<uint8_t>& r) {
         const size_t used = r[0x18] | (r[0x19] << 8);
         set32(r, used - 8, 0x80);
       }},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> record = plainFile();
    ASSERT_EQ(applyFixups(record), Fixup::ok);
    c.damage(record);
    FileRecord parsed;
    EXPECT_FALSE(parseFileRecord(record, parsed)) << c.what;
  }
}

TEST(NtfsFileRecord, RunsAreCheckedAgainstTheVolumeAndTheExtent) {
  struct Case {
    const char* what;
    std::vector<uint8_t> pairs;
    uint64_t highestVcn;
    bool ok;
    std::vector<NtfsRun> runs;
    uint64_t clusters = 1000;
  };
  const Case cases[] = {
      {"two runs, the second before the first",
       {0x11, 0x10, 0x40, 0x11, 0x08, 0xF0, 0x00},
       23,
       true,
       {{0, 64, 16, false}, {16, 48, 8, false}}},
      {"a hole",
       {0x01, 0x20, 0x11, 0x04, 0x10, 0x00},
       35,
       true,
       {{0, 0, 32, true}, {32, 16, 4, false}}},
      {"a hole longer than the volume",
       {0x03, 0x00, 0x00, 0x10, 0x00},
       0xFFFFF,
       true,
       {{0, 0, 0x100000, true}}},
      {"clusters past the volume's end", {0x21, 0x10, 0xF0, 0x03, 0x00}, 15, false, {}},
      {"before cluster 0", {0x11, 0x10, 0x80, 0x00}, 15, false, {}},
      {"a run of no clusters", {0x11, 0x00, 0x10, 0x00}, 0, false, {}},
      {"nine length bytes", {0x09, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0x00}, 15, false, {}},
      {"cut short", {0x21, 0x10}, 15, false, {}},
      {"fewer clusters than the extent", {0x11, 0x10, 0x40, 0x00}, 31, false, {}},
      {"more clusters than the extent", {0x11, 0x10, 0x40, 0x00}, 7, false, {}},
      {"an offset that overflows",
       {0x81, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x81,
        0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x00},
       1,
       false,
       {}},
      {"offsets whose sum overflows on the largest volume",
       {0x81, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x81,
        0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x00},
       1,
       false,
       {},
       ~uint64_t{0}},
  };
  for (const Case& c : cases) {
    Extent extent{0, c.highestVcn, c.pairs};
    std::vector<NtfsRun> runs;
    EXPECT_EQ(decodeRuns(extent, c.clusters, runs), c.ok) << c.what;
    if (!c.ok) continue;
    ASSERT_EQ(runs.size(), c.runs.size()) << c.what;
    for (size_t i = 0; i < runs.size(); ++i) {
      EXPECT_EQ(runs[i].vcn, c.runs[i].vcn) << c.what;
      EXPECT_EQ(runs[i].lcn, c.runs[i].lcn) << c.what;
      EXPECT_EQ(runs[i].length, c.runs[i].length) << c.what;
      EXPECT_EQ(runs[i].sparse, c.runs[i].sparse) << c.what;
    }
  }
}

TEST(NtfsFileRecord, AttributeListEntriesMustFitTheList) {
  const std::vector<uint8_t> good = attributeListValue(
      {{0x10, 0, reference(16, 1), u""}, {0x80, 0, reference(17, 2), u"stream"}});
  std::vector<dravik::ntfs::ListEntry> entries;
  ASSERT_TRUE(dravik::ntfs::parseAttributeList(good, entries));
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].type, 0x80u);
  EXPECT_EQ(entries[1].segment, reference(17, 2));
  EXPECT_TRUE(entries[1].named);
  struct Case {
    const char* what;
    void (*damage)(std::vector<uint8_t>&);
  };
  const Case cases[] = {
      {"an entry longer than the list", [](std::vector<uint8_t>& l) { set16(l, 0x20 + 4, 200); }},
      {"an entry shorter than its fields", [](std::vector<uint8_t>& l) { set16(l, 4, 0x10); }},
      {"a name past its entry", [](std::vector<uint8_t>& l) { l[0x20 + 6] = 40; }},
      {"a list cut in an entry", [](std::vector<uint8_t>& l) { l.resize(l.size() - 30); }},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> list = good;
    c.damage(list);
    std::vector<dravik::ntfs::ListEntry> out;
    EXPECT_FALSE(dravik::ntfs::parseAttributeList(list, out)) << c.what;
  }
}

TEST(NtfsFileRecord, NamesKeepEveryCharacterAndReplaceUnpairedSurrogates) {
  struct Case {
    std::u16string units;
    std::string utf8;
  };
  const Case cases[] = {
      {u"café", "caf\xC3\xA9"},
      {u"\U0001F600.txt", "\xF0\x9F\x98\x80.txt"},
      {std::u16string(1, char16_t(0xD83D)) + u"x", "\xEF\xBF\xBDx"},
      {u"a" + std::u16string(1, char16_t(0xDE00)), "a\xEF\xBF\xBD"},
      {u"\u65E5\u672C", "\xE6\x97\xA5\xE6\x9C\xAC"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> units;
    for (const char16_t unit : c.units) {
      units.push_back(static_cast<uint8_t>(unit));
      units.push_back(static_cast<uint8_t>(unit >> 8));
    }
    std::string out;
    dravik::ntfs::appendUtf16(out, units);
    EXPECT_EQ(out, c.utf8);
  }
}

}  // namespace
}  // namespace dravik::test::ntfs
