#pragma once

// Hand-built NTFS structures for tests and seed inputs: FILE records with the
// attributes the reader knows, and small volumes that hold them, for what
// mkntfs and ntfs-3g cannot make (reparse-point links and junctions, cloud
// placeholders, WOF files, a fragmented $MFT, damaged records).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dravik::test::ntfs {

// A run: `length` clusters at `lcn`, or a hole when lcn is nullopt.
struct RunSpec {
  std::optional<uint64_t> lcn;
  uint64_t length = 0;
};

std::vector<uint8_t> mappingPairs(const std::vector<RunSpec>& runs);

// One $ATTRIBUTE_LIST entry.
struct ListSpec {
  uint32_t type = 0;
  uint64_t lowestVcn = 0;
  uint64_t segment = 0;  // the holding record's reference
  std::u16string name;
};

std::vector<uint8_t> attributeListValue(const std::vector<ListSpec>& entries);

inline constexpr uint64_t reference(uint64_t record, uint16_t sequence) {
  return record | (uint64_t{sequence} << 48);
}

struct NonResident {
  uint64_t lowestVcn = 0;
  uint64_t highestVcn = 0;
  std::vector<RunSpec> runs;
  int64_t allocated = 0;
  int64_t size = 0;
  int64_t valid = 0;
  std::optional<int64_t> compressed;  // written for compressed or sparse streams
  uint16_t flags = 0;                 // 0x0001 compressed, 0x8000 sparse
};

class RecordWriter {
 public:
  // A record in use (flags 0x0001; 0x0002 for a folder).
  explicit RecordWriter(uint32_t recordBytes = 1024, uint16_t sequence = 1, uint16_t flags = 1);

  RecordWriter& base(uint64_t reference);
  RecordWriter& standardInformation(uint32_t attributes, int64_t modifiedTicks = 0);
  RecordWriter& fileName(uint64_t parent, std::u16string_view name, uint8_t nameSpace = 1,
                         uint32_t reparseTag = 0);
  RecordWriter& residentData(std::string_view value, std::u16string_view name = u"");
  RecordWriter& nonResidentData(const NonResident& data, std::u16string_view name = u"");
  RecordWriter& reparsePoint(uint32_t tag);
  RecordWriter& attributeList(const std::vector<ListSpec>& entries);
  RecordWriter& nonResidentAttributeList(const NonResident& list);
  RecordWriter& indexRoot();  // what makes a folder a folder of names
  RecordWriter& nonResident(uint32_t type, const NonResident& value,
                            std::u16string_view name = u"");
  // Any attribute, as given: type, resident value.
  RecordWriter& resident(uint32_t type, const std::vector<uint8_t>& value,
                         std::u16string_view name = u"");

  // The record as it lies on the disk: the update sequence in place, each
  // stride's last two bytes saved into it and replaced by `check`.
  std::vector<uint8_t> bytes(uint16_t check = 0x0101) const;

 private:
  void add(std::vector<uint8_t> attribute);
  uint32_t recordBytes_;
  uint16_t sequence_;
  uint16_t flags_;
  uint64_t base_ = 0;
  uint16_t nextId_ = 0;
  std::vector<std::vector<uint8_t>> attributes_;
};

// A small volume in memory: a boot sector, a Master File Table of `records`
// slots from cluster `mftCluster`, and room for data after it. Records 0 to
// 15 are made as system files, 5 as the root folder.
class VolumeBuilder {
 public:
  struct Shape {
    uint32_t sectorBytes = 512;
    uint32_t clusterBytes = 512;
    uint32_t recordBytes = 1024;
    uint64_t clusters = 1024;
    uint64_t mftCluster = 8;
    uint32_t records = 48;
    uint64_t serial = 0x1234ABCD;
  };
  VolumeBuilder();
  explicit VolumeBuilder(const Shape& shape);

  const Shape& shape() const { return shape_; }
  // The first cluster after the table, free for streams.
  uint64_t firstFreeCluster() const;
  uint64_t rootReference() const { return reference(5, 5); }

  // Puts a record into slot `number` (its on-disk bytes).
  void put(uint32_t number, const std::vector<uint8_t>& record);
  void put(uint32_t number, const RecordWriter& record) { put(number, record.bytes()); }
  // Writes bytes at a cluster.
  void write(uint64_t cluster, const std::vector<uint8_t>& bytes);
  // A folder or a file with one name and resident data, in slot `number` of
  // sequence 1.
  void folder(uint32_t number, uint64_t parent, std::u16string_view name);
  void file(uint32_t number, uint64_t parent, std::u16string_view name, std::string_view data);

  std::vector<uint8_t>& image() { return image_; }
  std::vector<uint8_t> boot() const;

 private:
  Shape shape_;
  std::vector<uint8_t> image_;
};

}  // namespace dravik::test::ntfs
