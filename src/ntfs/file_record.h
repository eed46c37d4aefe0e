#pragma once

// One FILE record of the Master File Table: its update-sequence fixups, its
// header and the attributes the sizing needs, each offset, length and count
// checked against the record before it is read.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "ntfs/little_endian.h"

namespace dravik::ntfs {

inline constexpr uint32_t typeStandardInformation = 0x10;
inline constexpr uint32_t typeAttributeList = 0x20;
inline constexpr uint32_t typeFileName = 0x30;
inline constexpr uint32_t typeData = 0x80;
inline constexpr uint32_t typeIndexRoot = 0x90;
inline constexpr uint32_t typeReparsePoint = 0xC0;
inline constexpr uint32_t typeEnd = 0xFFFFFFFF;

inline constexpr uint16_t recordInUse = 0x0001;
inline constexpr uint16_t recordIsFolder = 0x0002;

inline constexpr uint32_t fileAttributeSystem = 0x0004;
inline constexpr uint32_t fileAttributeReparsePoint = 0x0400;

// $FILE_NAME namespaces. A DOS name is the 8.3 twin of a Win32 name, never a
// name of its own.
inline constexpr uint8_t nameSpacePosix = 0;
inline constexpr uint8_t nameSpaceWin32 = 1;
inline constexpr uint8_t nameSpaceDos = 2;
inline constexpr uint8_t nameSpaceWin32AndDos = 3;

// The largest attribute list read from clusters; real ones stay far below.
inline constexpr uint64_t maxAttributeListBytes = uint64_t{4} << 20;

enum class Fixup : uint8_t {
  ok,
  empty,      // no FILE signature: a slot never used, or damaged beyond reading
  torn,       // a sector's check value differs: written part way, read again
  malformed,  // the update sequence itself is out of bounds
};

// Checks and undoes the update sequence of `record` (one whole record) in
// place: the last two bytes of each 512-byte stride go back to their values.
Fixup applyFixups(std::span<uint8_t> record);

struct FileName {
  uint64_t parent = 0;  // the parent folder's reference, sequence number included
  uint8_t nameSpace = 0;
  uint32_t reparseTag = 0;  // kept here for files whose reparse point is not resident
  Bytes name;               // UTF-16LE code units, inside the record
};

// One extent of a non-resident attribute: where its clusters are listed.
struct Extent {
  uint64_t lowestVcn = 0;
  uint64_t highestVcn = 0;
  Bytes mappingPairs;
};

// A stream's sizes, from its first extent (later extents carry none).
struct StreamSizes {
  bool present = false;
  bool resident = false;
  bool compressedOrSparse = false;
  int64_t size = 0;       // its length
  int64_t allocated = 0;  // the clusters it holds: the compressed size when compressed or sparse
  int64_t valid = 0;      // bytes initialised (non-resident)
  Bytes head;             // a resident value, for a look at its first bytes
};

// What the sizing needs of one record; spans point into the record.
struct FileRecord {
  uint16_t sequence = 0;
  uint16_t flags = 0;
  uint16_t linkCount = 0;
  uint64_t base = 0;  // 0 for a base record, else the base record's reference
  bool hasStandardInformation = false;
  uint32_t attributes = 0;    // file attributes from $STANDARD_INFORMATION
  uint64_t modifiedTime = 0;  // a file time: 100 ns units since 1601
  std::vector<FileName> names;
  StreamSizes data;                 // the unnamed $DATA
  std::vector<Extent> dataExtents;  // every extent of the unnamed $DATA in this record
  StreamSizes wof;                  // the "WofCompressedData" stream of a WOF-compressed file
  int64_t namedStreams = 0;         // other named $DATA streams (alternate data streams)
  bool hasReparsePoint = false;
  uint32_t reparseTag = 0;  // when its $REPARSE_POINT is resident
  bool hasAttributeList = false;
  bool attributeListResident = false;
  Bytes attributeList;  // a resident list's value
  Extent attributeListExtent;
  int64_t attributeListBytes = 0;

  bool inUse() const { return (flags & recordInUse) != 0; }
  bool isFolder() const { return (flags & recordIsFolder) != 0; }
  void clear();
};

// Reads a record whose fixups are applied. False when its header or an
// attribute does not fit in it; `out` is then incomplete and not to be used.
bool parseFileRecord(Bytes record, FileRecord& out);

// One entry of an $ATTRIBUTE_LIST: which record holds an attribute.
struct ListEntry {
  uint32_t type = 0;
  uint64_t lowestVcn = 0;
  uint64_t segment = 0;  // the holding record's reference
  bool named = false;
};

// The entries of a list's value; false when an entry does not fit.
bool parseAttributeList(Bytes value, std::vector<ListEntry>& out);

// A run of clusters: `length` clusters from `vcn`, at `lcn` on the volume, or
// a hole (sparse) that holds none.
struct Run {
  uint64_t vcn = 0;
  uint64_t lcn = 0;
  uint64_t length = 0;
  bool sparse = false;
};

// Decodes an extent's mapping pairs onto `out`. False when a pair does not fit,
// a run lies outside the volume's `clusters`, or the runs do not cover the
// extent's clusters exactly.
bool decodeRuns(const Extent& extent, uint64_t clusters, std::vector<Run>& out);

// UTF-16LE code units as UTF-8 onto `out`; an unpaired surrogate becomes U+FFFD.
void appendUtf16(std::string& out, Bytes units);

}  // namespace dravik::ntfs
