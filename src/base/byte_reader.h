#pragma once

// Reading a byte stream whole, within a limit stated by its caller: every file
// and network body passes through here before it is decoded.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "base/error.h"

namespace dravik {

// A byte stream: fills up to `size` bytes of `buffer` and returns how many it
// wrote, 0 at the end of the stream.
using ByteReader = std::function<Result<size_t>(char* buffer, size_t size)>;

// The whole stream, when it holds at most `limit` bytes. The reader is never
// asked for more than limit + 1 bytes in total, so an endless stream costs no
// more than that. More fails with "response exceeds its size limit"
// (ErrorKind::tooLarge); a read failure comes back unchanged.
Result<std::string> readBounded(const ByteReader& reader, int64_t limit);

}  // namespace dravik
