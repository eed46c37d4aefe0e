#include "app/line_reader.h"

#include <cstring>

namespace dravik {

LineReader::LineReader(Source source, size_t initial, size_t maximum)
    : source_(std::move(source)), buffer_(initial, '\0'), maximum_(maximum) {}

Result<std::optional<std::string_view>> LineReader::next() {
  size_t scanned = start_;
  for (;;) {
    const void* feed = std::memchr(buffer_.data() + scanned, '\n', end_ - scanned);
    if (feed != nullptr) {
      const size_t at = static_cast<size_t>(static_cast<const char*>(feed) - buffer_.data());
      std::string_view line(buffer_.data() + start_, at - start_);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      start_ = at + 1;
      return std::optional<std::string_view>(line);
    }
    scanned = end_;
    if (eof_) {
      if (start_ == end_) return std::optional<std::string_view>();
      std::string_view line(buffer_.data() + start_, end_ - start_);
      start_ = end_;
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      return std::optional<std::string_view>(line);
    }
    if (end_ == buffer_.size()) {
      // Make room: first reuse the consumed front, then grow.
      if (start_ > 0) {
        std::memmove(buffer_.data(), buffer_.data() + start_, end_ - start_);
        end_ -= start_;
        scanned -= start_;
        start_ = 0;
      }
      if (end_ == buffer_.size()) {
        if (buffer_.size() >= maximum_) {
          return fail("read standard input: request line longer than " +
                      std::to_string(maximum_ - 1) + " bytes");
        }
        buffer_.resize(std::min(buffer_.size() * 2, maximum_));
      }
    }
    TRY_ASSIGN(const size_t n, source_(buffer_.data() + end_, buffer_.size() - end_));
    if (n == 0) eof_ = true;
    end_ += n;
  }
}

}  // namespace dravik
