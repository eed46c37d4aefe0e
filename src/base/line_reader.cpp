#include "base/line_reader.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace dravik {

LineReader::LineReader(Source source, Limits limits)
    : source_(std::move(source)), limits_(std::move(limits)) {}

Error LineReader::ownError(std::string message, ErrorKind kind) const {
  if (limits_.during.empty()) return Error(std::move(message), kind);
  return Error::wrap(limits_.during, Error(std::move(message), kind));
}

Result<LineReader::Next> LineReader::next() {
  for (bool read = false;; read = true) {
    const char* from = buffer_.data() + start_ + scanned_;
    const void* feed = std::memchr(from, '\n', end_ - start_ - scanned_);
    if (feed != nullptr) {
      const size_t at = static_cast<size_t>(static_cast<const char*>(feed) - buffer_.data());
      std::string_view line(buffer_.data() + start_, at - start_);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      start_ = at + 1;
      scanned_ = 0;
      return Next{State::line, line};
    }
    scanned_ = end_ - start_;
    if (eof_) {
      if (start_ == end_) return Next{State::ended, {}};
      std::string_view line(buffer_.data() + start_, end_ - start_);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      start_ = end_;
      scanned_ = 0;
      return Next{State::line, line};
    }
    if (read) return Next{State::waiting, {}};

    if (end_ == buffer_.size()) {
      // Make room: first reuse the consumed front, then grow.
      if (start_ > 0) {
        std::memmove(buffer_.data(), buffer_.data() + start_, end_ - start_);
        end_ -= start_;
        start_ = 0;
      }
      if (end_ == buffer_.size()) {
        if (buffer_.size() >= limits_.maximum) {
          return fail(ownError(
              limits_.what + " longer than " + std::to_string(limits_.maximum - 1) + " bytes",
              ErrorKind::tooLarge));
        }
        const size_t grown =
            std::min(std::max(buffer_.size() * 2, limits_.initial), limits_.maximum);
        try {
          buffer_.resize(grown);
        } catch (const std::bad_alloc&) {
          return fail(ownError(
              "not enough memory for a " + limits_.what + " of " + std::to_string(grown) + " bytes",
              ErrorKind::other));
        }
      }
    }
    TRY_ASSIGN(const std::optional<size_t> got,
               source_(buffer_.data() + end_, buffer_.size() - end_));
    if (!got) return Next{State::waiting, {}};
    if (*got == 0) eof_ = true;
    end_ += *got;
  }
}

}  // namespace dravik
