#pragma once

// How a VolumeIndex is put together: each FILE record is absorbed into a part
// (one per stretch of the table, so threads never share one), the parts are
// joined in order, the streams that lie outside the table are read, and the
// extension records and names are checked against the records they name.

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/context.h"
#include "ntfs/file_record.h"
#include "ntfs/mft_map.h"
#include "ntfs/volume_index.h"

namespace dravik::ntfs {

// A name whose owner was left out (a system file, an orphan, a record read again).
inline constexpr uint32_t noOwner = 0xFFFFFFFF;

// A stream of a record to read from clusters once the table is read.
struct StreamToRead {
  uint32_t record = 0;
  uint64_t bytes = 0;
  std::vector<Run> runs;
};

// What an extension record adds to its base, applied once the base is known
// to list it.
struct Extension {
  uint32_t record = 0;
  uint16_t sequence = 0;
  uint64_t base = 0;
  uint32_t nameBegin = 0;  // its names, in the part's names
  uint32_t nameEnd = 0;
  bool hasData = false;
  bool residentData = false;
  int64_t bytes = 0;
  int64_t diskBytes = 0;
  int64_t wofDiskBytes = 0;
  bool hasReparsePoint = false;
  uint32_t reparseTag = 0;
};

// A base record's list naming an extension record: (base, extension reference).
struct Listed {
  uint32_t base = 0;
  uint64_t segment = 0;
  bool operator<(const Listed& other) const {
    return base != other.base ? base < other.base : segment < other.segment;
  }
  bool operator==(const Listed&) const = default;
};

// Names of one folder side by side in a part (names of no record have the
// record count as their folder), and where the join puts them.
struct NameStretch {
  uint32_t folder = 0;
  uint32_t count = 0;
  uint32_t to = 0;
};

struct IndexPart {
  std::vector<Name> names;
  std::vector<NameStretch> stretches;  // over `names`, for the join
  std::string text;
  std::vector<Extension> extensions;
  std::vector<Listed> listed;
  std::vector<StreamToRead> lists;    // non-resident attribute lists
  std::vector<StreamToRead> interix;  // first bytes of system files that may be links
  std::vector<std::pair<uint32_t, uint32_t>> reparseTags;
  ReadCounts counts;
};

struct VolumeIndex::Builder {
  VolumeIndex index;
  std::vector<Extension> extensions;
  std::vector<Listed> listed;
  std::vector<StreamToRead> lists;
  std::vector<StreamToRead> interix;
  // Where the names of extension records go: (extension, base or noOwner).
  std::vector<std::pair<uint32_t, uint32_t>> owners;

  // Sizes the table for `records`, left unwritten: the reader writes each
  // slot before anything reads it.
  void start(const Geometry& geometry, uint64_t records) {
    index.geometry_ = geometry;
    index.records_.resize(records);
  }
  RecordInfo& slot(uint32_t record) { return index.records_[record]; }
  ReadCounts& counts() { return index.counts_; }

  // Takes one parsed record into `part` and its slot in the table.
  static void absorb(uint32_t number, const FileRecord& record, uint64_t clusters, IndexPart& part,
                     RecordInfo& info);
  // Marks the part's stretches of names of one folder (the thread that read
  // it does, while the names are in its cache).
  static void markStretches(IndexPart& part, uint32_t recordCount);
  // Takes the parts' names, ordered by folder, into an index that holds none
  // yet, with up to `threads` at once, and the rest of the parts in table
  // order, each part freed once taken; false when the names do not fit the
  // index's 32-bit offsets (four thousand million bytes: no volume's).
  // Throws std::bad_alloc when memory runs out.
  bool join(std::vector<IndexPart>& parts, size_t threads);
  // Reads the attribute lists and the first bytes of possible links that lie
  // in clusters outside the table, several at once; false when memory ran
  // out or `ctx` (when given) was cancelled, which leaves the rest unread. A
  // stream that cannot be read counts as malformed.
  bool readStreams(const MftMap& map, size_t threads, const Context* ctx = nullptr);
  // Applies extension records, checks every name and orders names by folder.
  void finish();

  // For a finished index: forget() what it holds of the records marked, then
  // replace() each by the record as it is now (with the extension records its
  // list names), then reindex().
  void forget(const std::vector<bool>& records);
  void replace(uint32_t number, const FileRecord& base, std::span<const FileRecord> extensions);
  // Counts every file's names again and orders them by folder.
  void reindex();
};

}  // namespace dravik::ntfs
