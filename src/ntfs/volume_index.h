#pragma once

// What the Master File Table says of every file and folder, in compact form:
// per record its kind, sizes, time and count of names; per name its parent
// and text, the names ordered by folder so that a folder's names lie side by
// side. Built once by the reader, then only read, so several threads may read
// it at once.

#include <cstdint>
#include <optional>
#include <ranges>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ntfs/boot_sector.h"
#include "ntfs/unfilled_allocator.h"

namespace dravik::ntfs {

inline constexpr uint32_t rootRecord = 5;
// Records below this are the file system's own; a walk never sees them.
inline constexpr uint32_t firstUserRecord = 16;

// What a record is, as a walk of the volume sees it.
enum class Kind : uint8_t {
  none,        // not in use, an extension record, or unreadable
  file,        // a file to size, cloud placeholders and WOF-compressed files included
  folder,      // a folder to enter
  link,        // a symbolic link, or a file's other name surrogate: never followed or sized
  folderLink,  // a junction or a symbolic link to a folder
  other,       // a device or other special file
};

// Per record; 40 bytes, so a table of a million records costs 40 MB.
struct RecordInfo {
  int64_t bytes = 0;       // the unnamed data stream's length
  int64_t diskBytes = 0;   // the clusters it holds (see VolumeIndex::residentDiskBytes)
  int64_t modifiedNs = 0;  // last modification, nanoseconds since the Unix epoch
  uint32_t attributes = 0;
  uint32_t firstChild = 0;  // a folder's names start here among all names
  uint16_t sequence = 0;
  uint16_t links = 0;  // names in folders in use, the 8.3 twins left out
  Kind kind = Kind::none;
  uint8_t flags = 0;
  uint16_t spare = 0;
};
static_assert(sizeof(RecordInfo) == 40);

inline constexpr uint8_t recordResident = 0x01;          // its data lies inside the record
inline constexpr uint8_t recordHasList = 0x02;           // it has an attribute list
inline constexpr uint8_t recordInterixCandidate = 0x04;  // a system file whose data may mark a link

// One name of a file or folder; its text is UTF-8, at `text` in the index's text.
struct Name {
  uint32_t owner = 0;
  uint32_t parent = 0;
  uint32_t text = 0;
  uint16_t parentSequence = 0;
  uint16_t size = 0;
};
static_assert(sizeof(Name) == 16);

// What the read met beside the files themselves.
struct ReadCounts {
  uint64_t records = 0;           // record slots read
  uint64_t inUse = 0;             // base records in use
  uint64_t empty = 0;             // slots without a FILE signature
  uint64_t torn = 0;              // records whose fixups failed twice: left out, never guessed
  uint64_t malformed = 0;         // records whose contents do not fit: left out
  uint64_t extensions = 0;        // extension records applied to their base
  uint64_t orphanExtensions = 0;  // extension records no base in use lists
  uint64_t orphanNames = 0;       // names whose parent is no folder in use with that sequence
  uint64_t attributeLists = 0;
  uint64_t nonResidentLists = 0;
  uint64_t namedStreams = 0;  // alternate data streams, outside every size
};

// One entry of a folder's listing: what a directory listing gives the walk.
struct FolderEntry {
  uint32_t nameOffset = 0;
  uint32_t nameSize = 0;
  Kind kind = Kind::none;
  int64_t bytes = 0;
  int64_t diskBytes = 0;
  int64_t modifiedNs = 0;
  uint32_t attributes = 0;
  uint64_t id = 0;     // the file reference: record number and sequence, as Windows' file index
  uint32_t links = 0;  // the file's names in all
};

struct FolderListing {
  std::string names;
  std::vector<FolderEntry> entries;

  std::string_view name(const FolderEntry& entry) const {
    return std::string_view(names).substr(entry.nameOffset, entry.nameSize);
  }
};

class VolumeIndex {
 public:
  using RecordTable = std::vector<RecordInfo, UnfilledAllocator<RecordInfo>>;
  using NameTable = std::vector<Name, UnfilledAllocator<Name>>;

  const Geometry& geometry() const { return geometry_; }
  const ReadCounts& counts() const { return counts_; }
  uint32_t recordCount() const { return static_cast<uint32_t>(records_.size()); }
  const RecordInfo& record(uint32_t number) const { return records_[number]; }
  uint64_t reference(uint32_t number) const {
    return (uint64_t{records_[number].sequence} << 48) | number;
  }

  // The indices of the names in `folder`, in no particular order; nothing
  // for a record that is no folder.
  std::ranges::iota_view<uint32_t, uint32_t> children(uint32_t folder) const;
  const Name& name(uint32_t index) const { return names_[index]; }
  std::string_view text(const Name& name) const {
    return std::string_view(text_).substr(name.text, name.size);
  }
  // The folder at `path` ("/" or "\" separated, relative to the volume's
  // root; empty for the root), each name matched as Windows matches it
  // (ignoring case) unless one matches exactly. `names`, when given, gets the
  // names as the volume spells them.
  std::optional<uint32_t> folderAt(std::string_view path,
                                   std::vector<std::string>* names = nullptr) const;

  // A folder's children as a directory listing gives them.
  void list(uint32_t folder, FolderListing& out) const;

  // Forgets the names of files outside `folder`, which nothing may show;
  // folders keep theirs.
  void keepOnly(uint32_t folder);
  // True when `record` lies at or below the kept folder (always, before keepOnly).
  bool kept(uint32_t record) const;

  // The reparse tag of a record with a reparse point, 0 for any other.
  uint32_t reparseTag(uint32_t record) const;

  // What the index holds in memory, in bytes.
  size_t memoryBytes() const;

  // The allocation a file whose data lives inside its record is given: none,
  // since it holds no cluster and moving it frees none.
  static constexpr int64_t residentDiskBytes(int64_t /*size*/) { return 0; }

  // For the reader and the change step, which build it.
  struct Builder;

 private:
  Geometry geometry_;
  ReadCounts counts_;
  RecordTable records_;
  NameTable names_;
  std::string text_;
  std::vector<std::pair<uint32_t, uint32_t>> reparseTags_;  // (record, tag), by record
  std::optional<uint32_t> keptFolder_;
  std::vector<uint64_t> keptBits_;
};

}  // namespace dravik::ntfs
