#include "base/byte_reader.h"

#include <algorithm>

namespace dravik {
namespace {

// How much one call asks of the reader.
constexpr size_t readChunkSize = size_t{64} * 1024;

}  // namespace

Result<std::string> readBounded(const ByteReader& reader, int64_t limit) {
  const uint64_t allowed = static_cast<uint64_t>(std::max<int64_t>(limit, 0)) + 1;
  std::string data;
  uint64_t total = 0;
  while (total < allowed) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(readChunkSize, allowed - total));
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

}  // namespace dravik
