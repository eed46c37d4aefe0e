#include "ntfs/file_record.h"

#include <array>
#include <cstring>

#include "base/unicode.h"
#include "ntfs/boot_sector.h"

namespace dravik::ntfs {
namespace {

constexpr size_t headerBytes = 0x30;
constexpr size_t residentHeaderBytes = 0x18;
constexpr size_t nonResidentHeaderBytes = 0x40;
constexpr size_t compressedHeaderBytes = 0x48;
constexpr size_t fileNameBytes = 0x42;
constexpr size_t standardInformationBytes = 0x24;
constexpr size_t listEntryBytes = 0x1A;
constexpr uint16_t flagCompressed = 0x0001;
constexpr uint16_t flagSparse = 0x8000;

constexpr std::array<char16_t, 17> wofStreamName = {u'W', u'o', u'f', u'C', u'o', u'm',
                                                    u'p', u'r', u'e', u's', u's', u'e',
                                                    u'd', u'D', u'a', u't', u'a'};

bool isWofName(Bytes name) {
  if (name.size() != wofStreamName.size() * 2) return false;
  for (size_t i = 0; i < wofStreamName.size(); ++i) {
    if (le16(name.data() + 2 * i) != wofStreamName[i]) return false;
  }
  return true;
}

// `count` bytes at `offset` lie inside `size` bytes; written so that no sum
// can wrap.
constexpr bool fits(size_t size, size_t offset, size_t count) {
  return offset <= size && count <= size - offset;
}

// One attribute's header and its parts, bounds checked against the attribute.
struct Attribute {
  uint32_t type = 0;
  bool resident = true;
  uint16_t flags = 0;
  Bytes name;
  Bytes value;  // resident
  Extent extent;
  StreamSizes sizes;  // non-resident, from the header (meaningful at VCN 0)
};

bool readAttribute(Bytes attribute, Attribute& out) {
  const uint8_t* raw = attribute.data();
  const size_t length = attribute.size();
  out.type = le32(raw);
  out.resident = raw[0x08] == 0;
  const size_t nameUnits = raw[0x09];
  const size_t nameOffset = le16(raw + 0x0A);
  out.flags = le16(raw + 0x0C);
  if (!fits(length, nameOffset, nameUnits * 2)) return false;
  out.name = attribute.subspan(nameOffset, nameUnits * 2);
  if (out.resident) {
    if (length < residentHeaderBytes) return false;
    const size_t valueLength = le32(raw + 0x10);
    const size_t valueOffset = le16(raw + 0x14);
    if (!fits(length, valueOffset, valueLength)) return false;
    out.value = attribute.subspan(valueOffset, valueLength);
    return true;
  }
  if (length < nonResidentHeaderBytes) return false;
  out.extent.lowestVcn = le64(raw + 0x10);
  out.extent.highestVcn = le64(raw + 0x18);
  const size_t pairsOffset = le16(raw + 0x20);
  if (pairsOffset > length || out.extent.highestVcn + 1 < out.extent.lowestVcn) return false;
  out.extent.mappingPairs = attribute.subspan(pairsOffset);
  const auto allocated = static_cast<int64_t>(le64(raw + 0x28));
  const auto size = static_cast<int64_t>(le64(raw + 0x30));
  const auto valid = static_cast<int64_t>(le64(raw + 0x38));
  // Sizes beyond 2^62 bytes are no volume's: refuse them rather than let sums overflow.
  constexpr int64_t maxSize = int64_t{1} << 62;
  if (allocated < 0 || size < 0 || valid < 0 || allocated > maxSize || size > maxSize) {
    return false;
  }
  out.sizes.present = true;
  out.sizes.resident = false;
  out.sizes.size = size;
  out.sizes.valid = valid;
  out.sizes.allocated = allocated;
  out.sizes.compressedOrSparse = (out.flags & (flagCompressed | flagSparse)) != 0;
  if (out.sizes.compressedOrSparse && length >= compressedHeaderBytes &&
      pairsOffset >= compressedHeaderBytes) {
    const auto compressed = static_cast<int64_t>(le64(raw + 0x40));
    if (compressed < 0 || compressed > maxSize) return false;
    out.sizes.allocated = compressed;
  }
  return true;
}

StreamSizes residentSizes(Bytes value) {
  StreamSizes sizes;
  sizes.present = true;
  sizes.resident = true;
  sizes.size = static_cast<int64_t>(value.size());
  sizes.valid = sizes.size;
  sizes.head = value;
  return sizes;
}

bool readFileName(Bytes value, FileName& out) {
  if (value.size() < fileNameBytes) return false;
  const size_t units = value[0x40];
  if (units == 0 || !fits(value.size(), fileNameBytes, units * 2)) return false;
  out.parent = le64(value.data());
  out.reparseTag = le32(value.data() + 0x3C);
  out.nameSpace = value[0x41];
  out.name = value.subspan(fileNameBytes, units * 2);
  return out.nameSpace <= nameSpaceWin32AndDos;
}

}  // namespace

Fixup applyFixups(std::span<uint8_t> record) {
  if (record.size() < headerBytes || std::memcmp(record.data(), "FILE", 4) != 0) {
    return Fixup::empty;
  }
  const size_t offset = le16(record.data() + 0x04);
  const size_t count = le16(record.data() + 0x06);
  // One check value, then one saved pair per stride; the sequence lies in the
  // first stride, which it does not protect itself.
  if (record.size() % fixupStride != 0 || count != record.size() / fixupStride + 1 ||
      offset % 2 != 0 || offset < 0x28 || !fits(fixupStride - 2, offset, count * 2)) {
    return Fixup::malformed;
  }
  uint8_t* sequence = record.data() + offset;
  for (size_t stride = 1; stride < count; ++stride) {
    uint8_t* end = record.data() + stride * fixupStride - 2;
    if (end[0] != sequence[0] || end[1] != sequence[1]) return Fixup::torn;
  }
  for (size_t stride = 1; stride < count; ++stride) {
    uint8_t* end = record.data() + stride * fixupStride - 2;
    end[0] = sequence[2 * stride];
    end[1] = sequence[2 * stride + 1];
  }
  return Fixup::ok;
}

void FileRecord::clear() {
  std::vector<FileName> keptNames = std::move(names);
  std::vector<Extent> keptExtents = std::move(dataExtents);
  keptNames.clear();
  keptExtents.clear();
  *this = FileRecord{};
  names = std::move(keptNames);
  dataExtents = std::move(keptExtents);
}

bool parseFileRecord(Bytes record, FileRecord& out) {
  out.clear();
  if (record.size() < headerBytes) return false;
  const uint8_t* raw = record.data();
  out.sequence = le16(raw + 0x10);
  out.linkCount = le16(raw + 0x12);
  out.flags = le16(raw + 0x16);
  out.base = le64(raw + 0x20);
  const size_t first = le16(raw + 0x14);
  const size_t used = le32(raw + 0x18);
  if (used > record.size() || first < headerBytes - 8 || first > used) return false;
  size_t at = first;
  for (;;) {
    if (!fits(used, at, 4)) return false;
    const uint32_t type = le32(raw + at);
    if (type == typeEnd) break;
    if (!fits(used, at, 16)) return false;
    const size_t length = le32(raw + at + 4);
    if (length < 16 || length > used - at) return false;
    Attribute attribute;
    if (!readAttribute(record.subspan(at, length), attribute)) return false;
    at += length;
    switch (type) {
      case typeStandardInformation:
        if (!attribute.resident || attribute.value.size() < standardInformationBytes) return false;
        out.hasStandardInformation = true;
        out.modifiedTime = le64(attribute.value.data() + 0x08);
        out.attributes = le32(attribute.value.data() + 0x20);
        break;
      case typeAttributeList:
        out.hasAttributeList = true;
        out.attributeListResident = attribute.resident;
        if (attribute.resident) {
          out.attributeList = attribute.value;
          out.attributeListBytes = static_cast<int64_t>(attribute.value.size());
        } else {
          if (attribute.extent.lowestVcn != 0) return false;
          out.attributeListExtent = attribute.extent;
          out.attributeListBytes = attribute.sizes.size;
        }
        break;
      case typeFileName: {
        FileName name;
        if (!attribute.resident || !readFileName(attribute.value, name)) return false;
        out.names.push_back(name);
        break;
      }
      case typeData:
        if (attribute.name.empty()) {
          if (attribute.resident) {
            if (!out.data.present) out.data = residentSizes(attribute.value);
          } else {
            out.dataExtents.push_back(attribute.extent);
            if (attribute.extent.lowestVcn == 0 && !out.data.present) out.data = attribute.sizes;
          }
        } else if (isWofName(attribute.name)) {
          if (attribute.resident) {
            out.wof = residentSizes(attribute.value);
          } else if (attribute.extent.lowestVcn == 0) {
            out.wof = attribute.sizes;
          }
        } else if (attribute.resident || attribute.extent.lowestVcn == 0) {
          ++out.namedStreams;
        }
        break;
      case typeReparsePoint:
        out.hasReparsePoint = true;
        if (attribute.resident) {
          if (attribute.value.size() < 4) return false;
          out.reparseTag = le32(attribute.value.data());
        }
        break;
      default:
        break;
    }
  }
  return true;
}

bool parseAttributeList(Bytes value, std::vector<ListEntry>& out) {
  size_t at = 0;
  while (at < value.size()) {
    if (!fits(value.size(), at, listEntryBytes)) return false;
    const uint8_t* raw = value.data() + at;
    const size_t length = le16(raw + 0x04);
    const size_t nameUnits = raw[0x06];
    const size_t nameOffset = raw[0x07];
    if (length < listEntryBytes || length > value.size() - at ||
        !fits(length, nameOffset, nameUnits * 2)) {
      return false;
    }
    ListEntry entry;
    entry.type = le32(raw);
    entry.lowestVcn = le64(raw + 0x08);
    entry.segment = le64(raw + 0x10);
    entry.named = nameUnits != 0;
    out.push_back(entry);
    at += length;
  }
  return true;
}

bool decodeRuns(const Extent& extent, uint64_t clusters, std::vector<Run>& out) {
  const Bytes pairs = extent.mappingPairs;
  uint64_t vcn = extent.lowestVcn;
  int64_t lcn = 0;
  size_t at = 0;
  while (at < pairs.size() && pairs[at] != 0) {
    const size_t lengthBytes = pairs[at] & 0x0F;
    const size_t offsetBytes = pairs[at] >> 4;
    ++at;
    if (lengthBytes == 0 || lengthBytes > 8 || offsetBytes > 8 ||
        !fits(pairs.size(), at, lengthBytes + offsetBytes)) {
      return false;
    }
    uint64_t length = 0;
    for (size_t i = 0; i < lengthBytes; ++i) length |= uint64_t{pairs[at + i]} << (8 * i);
    at += lengthBytes;
    // No run passes the extent's end; one that holds clusters also stays on
    // the volume (below), while a hole may be longer than the volume.
    if (length == 0 || vcn > extent.highestVcn || length - 1 > extent.highestVcn - vcn) {
      return false;
    }
    Run run{vcn, 0, length, offsetBytes == 0};
    if (!run.sparse) {
      uint64_t raw = 0;
      for (size_t i = 0; i < offsetBytes; ++i) raw |= uint64_t{pairs[at + i]} << (8 * i);
      // Sign-extend the offset from its top byte.
      if (offsetBytes < 8 && (pairs[at + offsetBytes - 1] & 0x80) != 0) {
        raw |= ~uint64_t{0} << (8 * offsetBytes);
      }
      int64_t next = 0;
      if (__builtin_add_overflow(lcn, static_cast<int64_t>(raw), &next) || next < 0 ||
          static_cast<uint64_t>(next) >= clusters ||
          length > clusters - static_cast<uint64_t>(next)) {
        return false;
      }
      lcn = next;
      run.lcn = static_cast<uint64_t>(next);
    }
    at += offsetBytes;
    out.push_back(run);
    vcn += length;
  }
  return vcn == extent.highestVcn + 1 || (vcn == extent.lowestVcn && extent.highestVcn + 1 == 0);
}

void appendUtf16(std::string& out, Bytes units) {
  const size_t count = units.size() / 2;
  // Most names are ASCII: one byte a unit, written without a check of room
  // for each.
  const size_t start = out.size();
  out.resize(start + count);
  size_t i = 0;
  for (char* to = out.data() + start; i < count; ++i) {
    const uint16_t unit = le16(units.data() + 2 * i);
    if (unit >= 0x80) break;
    to[i] = static_cast<char>(unit);
  }
  out.resize(start + i);
  for (; i < count; ++i) {
    const char32_t unit = le16(units.data() + 2 * i);
    if (unit < 0x80) {
      out += static_cast<char>(unit);
      continue;
    }
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < count) {
      const char32_t low = le16(units.data() + 2 * i + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        ++i;
        continue;
      }
    }
    appendUtf8(out, unit);  // a surrogate alone becomes U+FFFD there
  }
}

}  // namespace dravik::ntfs
