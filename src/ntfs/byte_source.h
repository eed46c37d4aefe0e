#pragma once

// Where the reader gets the volume's bytes: an image file or a block device,
// or, on Windows, the raw volume. Reads come from several threads at once.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/error.h"

namespace dravik::ntfs {

// The geometry the file system itself reports for a mounted volume, to check
// the boot sector against (Windows: FSCTL_GET_NTFS_VOLUME_DATA).
struct ReportedGeometry {
  uint64_t serial = 0;
  uint64_t totalClusters = 0;
  uint32_t bytesPerSector = 0;
  uint32_t bytesPerCluster = 0;
  uint32_t bytesPerRecord = 0;
  uint64_t mftCluster = 0;
  uint64_t mftValidBytes = 0;
};

// Where a live volume's change journal stands.
struct JournalPosition {
  uint64_t journalId = 0;
  int64_t firstUsn = 0;  // the oldest record still kept
  int64_t nextUsn = 0;   // where the next change will be written
};

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Fills all of `buffer` from `offset`; a read past the end fails. Offsets,
  // lengths and the buffer's address are multiples of alignment().
  virtual Status readAt(uint64_t offset, std::span<uint8_t> buffer) const = 0;
  // A hint that `bytes` from `offset` will be read soon: a source read
  // through a cache starts reading them now, so that more reads are in
  // flight than there are threads waiting on them.
  virtual void prefetch(uint64_t /*offset*/, uint64_t /*bytes*/) const {}
  // What reads must be aligned to (1 for files, the sector size for volumes).
  virtual size_t alignment() const { return 1; }
  // The source's own report of the file system, when it has one.
  virtual std::optional<ReportedGeometry> reported() const { return std::nullopt; }
  // A live volume's change journal: where it stands, and its records from
  // `from` until `to` as the file system returns them, one page per buffer
  // (each starting with the position after it). An image has none.
  virtual Result<JournalPosition> journalPosition() const { return fail("no change journal"); }
  virtual Status readJournal(const JournalPosition& from, int64_t to,
                             std::vector<std::vector<uint8_t>>& pages) const;
};

// Opens an image file or block device (or, on Windows, a volume named "C:" or
// "\\.\C:") for reading. Errors name the path.
Result<std::unique_ptr<ByteSource>> openByteSource(const std::string& path);

// A source over bytes held in memory, for tests and the fuzzer.
class MemorySource : public ByteSource {
 public:
  explicit MemorySource(std::span<const uint8_t> bytes, size_t alignment = 1)
      : bytes_(bytes), alignment_(alignment) {}
  Status readAt(uint64_t offset, std::span<uint8_t> buffer) const override;
  size_t alignment() const override { return alignment_; }

 private:
  std::span<const uint8_t> bytes_;
  size_t alignment_;
};

}  // namespace dravik::ntfs
