/*
 * Reads a source in chunks of at most 64 KiB and fails once it yields more than the limit, so
 * memory use stays bounded.
 */
#include "catalog/bounded_read.h"

#include <algorithm>

#include "platform/file_io.h"

namespace dravik {

Result<std::string> readBounded(const ByteReader& reader, int64_t limit) {
  constexpr size_t chunk = 64 * 1024;
  // One byte above the limit is asked for so that an overrun shows: with limit 10, a total of 11
  // fails and 10 passes. A negative limit counts as zero.
  const uint64_t allowed = static_cast<uint64_t>(std::max<int64_t>(limit, 0)) + 1;
  std::string data;
  uint64_t total = 0;
  while (total < allowed) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(chunk, allowed - total));
    data.resize(static_cast<size_t>(total) + want);
    TRY_ASSIGN(const size_t got, reader(data.data() + total, want));
    if (got == 0) break;
    total += std::min<uint64_t>(got, want);
  }
  if (total > static_cast<uint64_t>(std::max<int64_t>(limit, 0))) {
    return fail("response exceeds its size limit", ErrorKind::tooLarge);
  }
  data.resize(static_cast<size_t>(total));
  return data;
}

Result<std::string> readBoundedFile(const std::string& path, int64_t limit) {
  TRY_ASSIGN(auto file, platform::InputFile::open(path));
  return readBounded([&](char* buffer, size_t size) { return file.read(buffer, size); }, limit);
}

}  // namespace dravik
