#include <cstring>

#include "ntfs/byte_source.h"

namespace dravik::ntfs {

Status ByteSource::readJournal(const JournalPosition&, int64_t,
                               std::vector<std::vector<uint8_t>>&) const {
  return fail("no change journal");
}

Status MemorySource::readAt(uint64_t offset, std::span<uint8_t> buffer) const {
  if (offset > bytes_.size() || buffer.size() > bytes_.size() - offset) {
    return fail("read past the end of the volume");
  }
  if (!buffer.empty()) std::memcpy(buffer.data(), bytes_.data() + offset, buffer.size());
  return {};
}

}  // namespace dravik::ntfs
