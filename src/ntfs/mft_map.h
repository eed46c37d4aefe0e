#pragma once

// Where the Master File Table lies: the boot sector's geometry, then the runs
// of $MFT's own unnamed data, read from record 0 and, when $MFT has an
// attribute list, from the extension records it names.

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "base/error.h"
#include "ntfs/boot_sector.h"
#include "ntfs/byte_source.h"
#include "ntfs/file_record.h"

namespace dravik::ntfs {

// Records 0 to 15 are the file system's own; a table with fewer is no table.
inline constexpr uint64_t systemRecords = 16;

class MftMap {
 public:
  // Reads the boot sector and $MFT's record (checked against the source's
  // own report, when it has one) and maps the table. Refuses a table smaller
  // than the system records or larger than the volume.
  static Result<MftMap> open(const ByteSource& source);

  const Geometry& geometry() const { return geometry_; }
  // Record slots holding initialised data.
  uint64_t records() const { return records_; }
  const std::vector<Run>& runs() const { return runs_; }

  // Where `bytes` of the table from byte `offset` of it lie on the volume,
  // in order; fails for bytes outside its runs.
  struct Piece {
    uint64_t volumeOffset = 0;
    size_t bytes = 0;
  };
  Status locate(uint64_t offset, size_t bytes, std::vector<Piece>& out) const;

  // Reads `buffer.size()` bytes of the table from byte `offset` of it, through
  // its runs; both a multiple of the record size.
  Status read(uint64_t offset, std::span<uint8_t> buffer) const;
  // Tells the source that `bytes` of the table from byte `offset` of it will
  // be read soon; bytes outside the table are left out.
  void prefetch(uint64_t offset, uint64_t bytes) const;
  // One record, read alone, its fixups applied when it is whole.
  Result<Fixup> readRecord(uint64_t record, std::span<uint8_t> buffer) const;

  // Reads `bytes` of a stream through its runs (for attribute lists and the
  // first bytes of small files); holes read as zeros.
  Status readStream(const std::vector<Run>& runs, uint64_t bytes, std::vector<uint8_t>& out) const;

  const ByteSource& source() const { return *source_; }

 private:
  const ByteSource* source_ = nullptr;
  Geometry geometry_;
  uint64_t records_ = 0;
  std::vector<Run> runs_;
};

// Memory aligned for a source's reads, freed with the object.
class AlignedBuffer {
 public:
  AlignedBuffer() = default;
  AlignedBuffer(size_t bytes, size_t alignment);
  AlignedBuffer(AlignedBuffer&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)),
        size_(other.size_),
        alignment_(other.alignment_) {}
  AlignedBuffer& operator=(AlignedBuffer&& other) noexcept;
  AlignedBuffer(const AlignedBuffer&) = delete;
  AlignedBuffer& operator=(const AlignedBuffer&) = delete;
  ~AlignedBuffer();

  std::span<uint8_t> span() { return {data_, size_}; }

 private:
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t alignment_ = 1;
};

}  // namespace dravik::ntfs
