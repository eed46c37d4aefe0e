#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace dravik {

// Splits a byte stream into lines at line feeds, dropping one carriage return
// before the feed. The buffer starts small and doubles only for long lines, up
// to a fixed ceiling; a longer line is a read failure.
class LineReader {
 public:
  using Source = std::function<Result<size_t>(char* buffer, size_t size)>;
  static constexpr size_t initialSize = 4096;
  static constexpr size_t maximumSize = 262144;

  explicit LineReader(Source source, size_t initial = initialSize, size_t maximum = maximumSize);

  // The next line; nullopt at the end of the input.
  Result<std::optional<std::string_view>> next();

 private:
  Source source_;
  std::string buffer_;
  size_t maximum_;
  size_t start_ = 0;  // first byte of the unread data
  size_t end_ = 0;    // one past the last byte read
  bool eof_ = false;
};

}  // namespace dravik
