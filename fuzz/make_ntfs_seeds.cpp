// Writes the hand-built seeds of the NTFS harnesses into the folders given:
//
//   make-ntfs-seeds fuzz/corpus/ntfs_volume fuzz/corpus/ntfs_record
//
// Small volumes and single records for what mkntfs and ntfs-3g cannot make:
// reparse-point links and junctions, cloud placeholders, WOF files, a
// fragmented $MFT, attribute lists in and out of their record, a torn record.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "ntfs/volume_builder.h"

namespace {

using namespace dravik::test::ntfs;

constexpr uint64_t root = reference(5, 5);

VolumeBuilder::Shape small() {
  VolumeBuilder::Shape shape;
  shape.clusters = 128;
  shape.mftCluster = 4;
  shape.records = 24;
  return shape;
}

void save(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

RecordWriter linked() {
  return std::move(RecordWriter()
                       .standardInformation(0x20)
                       .fileName(reference(16, 1), u"x")
                       .fileName(reference(17, 1), u"y")
                       .fileName(reference(17, 1), u"Y~1", 2)
                       .nonResidentData({0, 0, {{60, 1}}, 512, 300, 300, std::nullopt, 0}));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: make-ntfs-seeds VOLUME-FOLDER RECORD-FOLDER\n", stderr);
    return 2;
  }
  const std::string volumes = argv[1];
  const std::string records = argv[2];
  std::vector<std::pair<std::string, RecordWriter>> kept;

  {
    VolumeBuilder v(small());
    v.folder(16, root, u"src");
    v.folder(17, reference(16, 1), u"café");
    v.file(18, reference(17, 1), u"\U0001F600.txt", "resident");
    v.put(19, linked());
    save(volumes + "/plain", v.image());
  }
  {
    VolumeBuilder v(small());
    v.folder(16, root, u"a");
    std::vector<ListSpec> list = {{0x10, 0, reference(20, 1), u""},
                                  {0x30, 0, reference(20, 1), u""},
                                  {0x30, 0, reference(21, 1), u""},
                                  {0x80, 0, reference(21, 1), u""}};
    v.put(20, RecordWriter().standardInformation(0x20).attributeList(list).fileName(root, u"f"));
    v.put(21, RecordWriter()
                  .base(reference(20, 1))
                  .fileName(reference(16, 1), u"g")
                  .nonResidentData({0, 7, {{70, 8}}, 4096, 3000, 3000, std::nullopt, 0}));
    save(volumes + "/extension", v.image());
    const std::vector<uint8_t> value = attributeListValue(list);
    v.write(90, value);
    const auto bytes = static_cast<int64_t>(value.size());
    v.put(20, RecordWriter()
                  .standardInformation(0x20)
                  .nonResidentAttributeList({0, 0, {{90, 1}}, 512, bytes, bytes, std::nullopt, 0})
                  .fileName(root, u"f"));
    save(volumes + "/extension-list-in-clusters", v.image());
  }
  {
    // The table in two fragments, the second held by extension record 18 in the first.
    VolumeBuilder v(small());
    const int64_t size = int64_t{24} * 1024;
    v.put(0, RecordWriter()
                 .standardInformation(0x6)
                 .attributeList({{0x10, 0, reference(0, 1), u""},
                                 {0x80, 0, reference(0, 1), u""},
                                 {0x80, 40, reference(18, 1), u""}})
                 .fileName(root, u"$MFT")
                 .nonResidentData({0, 39, {{4, 40}}, size, size, size, std::nullopt, 0}));
    v.put(18, RecordWriter()
                  .base(reference(0, 1))
                  .nonResidentData({40, 47, {{80, 8}}, 0, 0, 0, std::nullopt, 0}));
    v.folder(16, root, u"near");
    v.write(80 + 2 * (21 - 20), RecordWriter()
                                    .standardInformation(0x20)
                                    .fileName(reference(16, 1), u"far")
                                    .residentData("far")
                                    .bytes());
    save(volumes + "/fragmented-table", v.image());
  }
  {
    VolumeBuilder v(small());
    v.put(
        16,
        RecordWriter().standardInformation(0x400).fileName(root, u"link").reparsePoint(0xA000000C));
    v.put(17, RecordWriter(1024, 1, 3)
                  .standardInformation(0x410)
                  .fileName(root, u"junction")
                  .indexRoot()
                  .reparsePoint(0xA0000003));
    v.put(
        18,
        RecordWriter()
            .standardInformation(0x600)
            .fileName(root, u"cloud")
            .nonResidentData(
                {0, 97, {{std::nullopt, 89}, {100, 8}}, 50176, 50000, 50000, int64_t{4096}, 0x8000})
            .reparsePoint(0x9000601A));
    v.put(19, RecordWriter()
                  .standardInformation(0x600)
                  .fileName(root, u"wof")
                  .nonResidentData(
                      {0, 195, {{std::nullopt, 196}}, 100352, 100000, 100000, int64_t{0}, 0x8000})
                  .nonResidentData({0, 3, {{110, 4}}, 2048, 2000, 2000, std::nullopt, 0},
                                   u"WofCompressedData")
                  .reparsePoint(0x80000017));
    v.put(20, RecordWriter()
                  .standardInformation(0x4)
                  .fileName(root, u"interix")
                  .residentData(std::string("IntxLNK\x01t\0a\0", 12)));
    v.write(120, {'I', 'n', 't', 'x', 'L', 'N', 'K', 1, 'x', 0});
    v.put(21, RecordWriter()
                  .standardInformation(0x4)
                  .fileName(root, u"interix-far")
                  .nonResidentData({0, 0, {{120, 1}}, 512, 10, 10, std::nullopt, 0}));
    save(volumes + "/reparse-and-interix", v.image());
    kept.emplace_back(
        "cloud",
        RecordWriter()
            .standardInformation(0x600)
            .fileName(root, u"cloud")
            .nonResidentData(
                {0, 97, {{std::nullopt, 89}, {100, 8}}, 50176, 50000, 50000, int64_t{4096}, 0x8000})
            .reparsePoint(0x9000601A));
  }
  {
    VolumeBuilder v(small());
    v.file(16, root, u"torn", "being written");
    v.image()[4 * 512 + 16 * 1024 + 1022] ^= 0x5A;
    v.file(17, reference(40, 1), u"orphan", "no parent");
    save(volumes + "/torn-and-orphan", v.image());
  }
  kept.emplace_back("linked", linked());
  kept.emplace_back("list", RecordWriter()
                                .standardInformation(0x20)
                                .attributeList({{0x30, 0, reference(9, 1), u""},
                                                {0x80, 0, reference(10, 1), u"s"}})
                                .fileName(root, u"f"));
  kept.emplace_back(
      "folder",
      RecordWriter(1024, 1, 3).standardInformation(0x10).fileName(root, u"dir").indexRoot());
  for (const auto& [name, record] : kept) {
    std::vector<uint8_t> bytes = record.bytes();
    bytes.insert(bytes.begin(), 0);  // the harness's record-size byte: 1 KiB
    save(records + "/" + name, bytes);
  }
  return 0;
}
