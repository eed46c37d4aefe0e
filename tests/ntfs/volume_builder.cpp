#include "ntfs/volume_builder.h"

#include <cstring>
#include <stdexcept>

namespace dravik::test::ntfs {
namespace {

void put16(std::vector<uint8_t>& out, size_t at, uint16_t value) {
  std::memcpy(out.data() + at, &value, sizeof value);
}
void put32(std::vector<uint8_t>& out, size_t at, uint32_t value) {
  std::memcpy(out.data() + at, &value, sizeof value);
}
void put64(std::vector<uint8_t>& out, size_t at, uint64_t value) {
  std::memcpy(out.data() + at, &value, sizeof value);
}
size_t align8(size_t value) {
  return (value + 7) & ~size_t{7};
}

void appendName(std::vector<uint8_t>& out, std::u16string_view name) {
  for (const char16_t unit : name) {
    out.push_back(static_cast<uint8_t>(unit & 0xFF));
    out.push_back(static_cast<uint8_t>(unit >> 8));
  }
}

std::vector<uint8_t> residentAttribute(uint32_t type, uint16_t id, std::u16string_view name,
                                       const std::vector<uint8_t>& value) {
  const size_t nameOffset = 0x18;
  const size_t valueOffset = align8(nameOffset + 2 * name.size());
  std::vector<uint8_t> out(align8(valueOffset + value.size()), 0);
  put32(out, 0, type);
  put32(out, 4, static_cast<uint32_t>(out.size()));
  out[8] = 0;
  out[9] = static_cast<uint8_t>(name.size());
  put16(out, 0x0A, static_cast<uint16_t>(nameOffset));
  put16(out, 0x0E, id);
  put32(out, 0x10, static_cast<uint32_t>(value.size()));
  put16(out, 0x14, static_cast<uint16_t>(valueOffset));
  std::vector<uint8_t> units;
  appendName(units, name);
  if (!units.empty()) std::memcpy(out.data() + nameOffset, units.data(), units.size());
  if (!value.empty()) std::memcpy(out.data() + valueOffset, value.data(), value.size());
  return out;
}

std::vector<uint8_t> nonResidentAttribute(uint32_t type, uint16_t id, std::u16string_view name,
                                          const NonResident& data) {
  const size_t header = data.compressed ? 0x48 : 0x40;
  const size_t pairsOffset = align8(header + 2 * name.size());
  const std::vector<uint8_t> pairs = mappingPairs(data.runs);
  std::vector<uint8_t> out(align8(pairsOffset + pairs.size() + 1), 0);
  put32(out, 0, type);
  put32(out, 4, static_cast<uint32_t>(out.size()));
  out[8] = 1;
  out[9] = static_cast<uint8_t>(name.size());
  put16(out, 0x0A, static_cast<uint16_t>(header));
  put16(out, 0x0C, data.flags);
  put16(out, 0x0E, id);
  put64(out, 0x10, data.lowestVcn);
  put64(out, 0x18, data.highestVcn);
  put16(out, 0x20, static_cast<uint16_t>(pairsOffset));
  put16(out, 0x22, (data.flags & 0x0001) != 0 ? 4 : 0);
  put64(out, 0x28, static_cast<uint64_t>(data.allocated));
  put64(out, 0x30, static_cast<uint64_t>(data.size));
  put64(out, 0x38, static_cast<uint64_t>(data.valid));
  if (data.compressed) put64(out, 0x40, static_cast<uint64_t>(*data.compressed));
  std::vector<uint8_t> units;
  appendName(units, name);
  if (!units.empty()) std::memcpy(out.data() + header, units.data(), units.size());
  std::memcpy(out.data() + pairsOffset, pairs.data(), pairs.size());
  return out;
}

}  // namespace

std::vector<uint8_t> mappingPairs(const std::vector<RunSpec>& runs) {
  std::vector<uint8_t> out;
  int64_t previous = 0;
  const auto bytesFor = [](uint64_t value, bool isSigned) {
    size_t n = 1;
    if (isSigned) {
      const auto v = static_cast<int64_t>(value);
      while (n < 8 && (v < -(int64_t{1} << (8 * n - 1)) || v >= (int64_t{1} << (8 * n - 1)))) ++n;
    } else {
      while (n < 8 && value >= (uint64_t{1} << (8 * n))) ++n;
    }
    return n;
  };
  for (const RunSpec& run : runs) {
    const size_t lengthBytes = bytesFor(run.length, false);
    size_t offsetBytes = 0;
    int64_t delta = 0;
    if (run.lcn) {
      delta = static_cast<int64_t>(*run.lcn) - previous;
      offsetBytes = bytesFor(static_cast<uint64_t>(delta), true);
      previous = static_cast<int64_t>(*run.lcn);
    }
    out.push_back(static_cast<uint8_t>(lengthBytes | (offsetBytes << 4)));
    for (size_t i = 0; i < lengthBytes; ++i)
      out.push_back(static_cast<uint8_t>(run.length >> (8 * i)));
    for (size_t i = 0; i < offsetBytes; ++i) {
      out.push_back(static_cast<uint8_t>(static_cast<uint64_t>(delta) >> (8 * i)));
    }
  }
  out.push_back(0);
  return out;
}

std::vector<uint8_t> attributeListValue(const std::vector<ListSpec>& entries) {
  std::vector<uint8_t> out;
  for (const ListSpec& entry : entries) {
    std::vector<uint8_t> one(align8(0x1A + 2 * entry.name.size()), 0);
    put32(one, 0, entry.type);
    put16(one, 4, static_cast<uint16_t>(one.size()));
    one[6] = static_cast<uint8_t>(entry.name.size());
    one[7] = 0x1A;
    put64(one, 8, entry.lowestVcn);
    put64(one, 0x10, entry.segment);
    std::vector<uint8_t> units;
    appendName(units, entry.name);
    if (!units.empty()) std::memcpy(one.data() + 0x1A, units.data(), units.size());
    out.insert(out.end(), one.begin(), one.end());
  }
  return out;
}

RecordWriter::RecordWriter(uint32_t recordBytes, uint16_t sequence, uint16_t flags)
    : recordBytes_(recordBytes), sequence_(sequence), flags_(flags) {}

void RecordWriter::add(std::vector<uint8_t> attribute) {
  attributes_.push_back(std::move(attribute));
}

RecordWriter& RecordWriter::base(uint64_t reference) {
  base_ = reference;
  return *this;
}

RecordWriter& RecordWriter::standardInformation(uint32_t attributes, int64_t modifiedTicks) {
  std::vector<uint8_t> value(0x48, 0);
  put64(value, 0x08, static_cast<uint64_t>(modifiedTicks));
  put32(value, 0x20, attributes);
  return resident(0x10, value);
}

RecordWriter& RecordWriter::fileName(uint64_t parent, std::u16string_view name, uint8_t nameSpace,
                                     uint32_t reparseTag) {
  std::vector<uint8_t> value(0x42, 0);
  put64(value, 0, parent);
  put32(value, 0x3C, reparseTag);
  value[0x40] = static_cast<uint8_t>(name.size());
  value[0x41] = nameSpace;
  appendName(value, name);
  return resident(0x30, value);
}

RecordWriter& RecordWriter::residentData(std::string_view value, std::u16string_view name) {
  return resident(0x80, std::vector<uint8_t>(value.begin(), value.end()), name);
}

RecordWriter& RecordWriter::nonResidentData(const NonResident& data, std::u16string_view name) {
  add(nonResidentAttribute(0x80, nextId_++, name, data));
  return *this;
}

RecordWriter& RecordWriter::reparsePoint(uint32_t tag) {
  std::vector<uint8_t> value(8, 0);
  put32(value, 0, tag);
  return resident(0xC0, value);
}

RecordWriter& RecordWriter::attributeList(const std::vector<ListSpec>& entries) {
  return resident(0x20, attributeListValue(entries));
}

RecordWriter& RecordWriter::nonResidentAttributeList(const NonResident& list) {
  add(nonResidentAttribute(0x20, nextId_++, u"", list));
  return *this;
}

RecordWriter& RecordWriter::nonResident(uint32_t type, const NonResident& value,
                                        std::u16string_view name) {
  add(nonResidentAttribute(type, nextId_++, name, value));
  return *this;
}

RecordWriter& RecordWriter::indexRoot() {
  return resident(0x90, std::vector<uint8_t>(0x30, 0), u"$I30");
}

RecordWriter& RecordWriter::resident(uint32_t type, const std::vector<uint8_t>& value,
                                     std::u16string_view name) {
  add(residentAttribute(type, nextId_++, name, value));
  return *this;
}

std::vector<uint8_t> RecordWriter::bytes(uint16_t check) const {
  std::vector<uint8_t> out(recordBytes_, 0);
  const size_t strides = recordBytes_ / 512;
  const size_t usaOffset = 0x30;
  const size_t first = align8(usaOffset + 2 * (strides + 1));
  std::memcpy(out.data(), "FILE", 4);
  put16(out, 4, static_cast<uint16_t>(usaOffset));
  put16(out, 6, static_cast<uint16_t>(strides + 1));
  put16(out, 0x10, sequence_);
  uint16_t names = 0;
  for (const auto& attribute : attributes_) {
    const size_t value = attribute[0x14] | (attribute[0x15] << 8);
    if (attribute[0] == 0x30 && attribute[value + 0x41] != 2) ++names;
  }
  put16(out, 0x12, names);
  put16(out, 0x14, static_cast<uint16_t>(first));
  put16(out, 0x16, flags_);
  put32(out, 0x1C, recordBytes_);
  put64(out, 0x20, base_);
  put16(out, 0x28, nextId_);
  size_t at = first;
  for (const auto& attribute : attributes_) {
    if (at + attribute.size() + 8 > recordBytes_) throw std::length_error("record full");
    std::memcpy(out.data() + at, attribute.data(), attribute.size());
    at += attribute.size();
  }
  put32(out, at, 0xFFFFFFFF);
  at += 8;
  put32(out, 0x18, static_cast<uint32_t>(at));
  put16(out, usaOffset, check);
  for (size_t stride = 1; stride <= strides; ++stride) {
    const size_t end = stride * 512 - 2;
    out[usaOffset + 2 * stride] = out[end];
    out[usaOffset + 2 * stride + 1] = out[end + 1];
    put16(out, end, check);
  }
  return out;
}

VolumeBuilder::VolumeBuilder() : VolumeBuilder(Shape{}) {}

VolumeBuilder::VolumeBuilder(const Shape& shape)
    : shape_(shape), image_(shape.clusters * shape.clusterBytes, 0) {
  const std::vector<uint8_t> sector = boot();
  std::memcpy(image_.data(), sector.data(), sector.size());
  const uint64_t mftClusters =
      (uint64_t{shape.records} * shape.recordBytes + shape.clusterBytes - 1) / shape.clusterBytes;
  NonResident table;
  table.highestVcn = mftClusters - 1;
  table.runs = {{shape.mftCluster, mftClusters}};
  table.allocated = static_cast<int64_t>(mftClusters * shape.clusterBytes);
  table.size = int64_t{shape.records} * shape.recordBytes;
  table.valid = table.size;
  put(0, RecordWriter(shape.recordBytes, 1)
             .standardInformation(0x6)
             .fileName(rootReference(), u"$MFT")
             .nonResidentData(table));
  for (uint32_t number = 1; number < 16; ++number) {
    if (number == 5) continue;
    const std::u16string name = u"$Sys" + std::u16string(1, static_cast<char16_t>(u'A' + number));
    put(number, RecordWriter(shape.recordBytes, 1)
                    .standardInformation(0x6)
                    .fileName(rootReference(), name)
                    .residentData(""));
  }
  put(5, RecordWriter(shape.recordBytes, 5, 3)
             .standardInformation(0x6)
             .fileName(rootReference(), u".")
             .indexRoot());
}

uint64_t VolumeBuilder::firstFreeCluster() const {
  return shape_.mftCluster +
         (uint64_t{shape_.records} * shape_.recordBytes + shape_.clusterBytes - 1) /
             shape_.clusterBytes;
}

std::vector<uint8_t> VolumeBuilder::boot() const {
  std::vector<uint8_t> sector(512, 0);
  sector[0] = 0xEB;
  sector[1] = 0x52;
  sector[2] = 0x90;
  std::memcpy(sector.data() + 3, "NTFS    ", 8);
  put16(sector, 0x0B, static_cast<uint16_t>(shape_.sectorBytes));
  const uint32_t perCluster = shape_.clusterBytes / shape_.sectorBytes;
  sector[0x0D] = perCluster <= 128 ? static_cast<uint8_t>(perCluster)
                                   : static_cast<uint8_t>(256 - __builtin_ctz(perCluster));
  put64(sector, 0x28, shape_.clusters * perCluster);
  put64(sector, 0x30, shape_.mftCluster);
  put64(sector, 0x38, shape_.mftCluster + 1);
  sector[0x40] = shape_.recordBytes >= shape_.clusterBytes
                     ? static_cast<uint8_t>(shape_.recordBytes / shape_.clusterBytes)
                     : static_cast<uint8_t>(256 - __builtin_ctz(shape_.recordBytes));
  sector[0x44] = sector[0x40];
  put64(sector, 0x48, shape_.serial);
  sector[510] = 0x55;
  sector[511] = 0xAA;
  return sector;
}

void VolumeBuilder::put(uint32_t number, const std::vector<uint8_t>& record) {
  const size_t at = shape_.mftCluster * shape_.clusterBytes + size_t{number} * shape_.recordBytes;
  if (number >= shape_.records || record.size() != shape_.recordBytes) {
    throw std::out_of_range("no such record slot");
  }
  std::memcpy(image_.data() + at, record.data(), record.size());
}

void VolumeBuilder::write(uint64_t cluster, const std::vector<uint8_t>& bytes) {
  const size_t at = cluster * shape_.clusterBytes;
  if (at + bytes.size() > image_.size()) throw std::out_of_range("past the volume");
  std::memcpy(image_.data() + at, bytes.data(), bytes.size());
}

void VolumeBuilder::folder(uint32_t number, uint64_t parent, std::u16string_view name) {
  put(number, RecordWriter(shape_.recordBytes, 1, 3)
                  .standardInformation(0x10)
                  .fileName(parent, name)
                  .indexRoot());
}

void VolumeBuilder::file(uint32_t number, uint64_t parent, std::u16string_view name,
                         std::string_view data) {
  put(number, RecordWriter(shape_.recordBytes, 1)
                  .standardInformation(0x20)
                  .fileName(parent, name)
                  .residentData(data));
}

}  // namespace dravik::test::ntfs
