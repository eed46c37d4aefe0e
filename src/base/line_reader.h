#pragma once

// One line reader for both ends of the protocol: the engine reading requests
// and the client reading answers.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace dravik {

// Splits a byte stream into lines at line feeds, dropping one carriage return
// before the feed; the last line needs no feed. The buffer starts small and
// doubles only for long lines, up to a fixed ceiling; a longer line is a read
// failure. Every byte is searched for the feed once, however the stream is cut
// into reads, so a long line costs time in proportion to its length.
class LineReader {
 public:
  // Up to `size` bytes of the stream into `buffer`: 0 at its end, nothing when
  // none came within the source's own wait.
  using Source = std::function<Result<std::optional<size_t>>(char* buffer, size_t size)>;

  struct Limits {
    size_t initial = 4096;
    // The longest line is one byte shorter, for its line feed.
    size_t maximum = 262144;
    // What a line is called in a failure ("<what> longer than N bytes"), and
    // what the failure is said to be part of, when anything ("read standard
    // input: ...").
    std::string what = "line";
    std::string during;
  };

  enum class State : uint8_t {
    line,     // a whole line
    waiting,  // no whole line yet: the source had nothing in time, or the line goes on
    ended,    // the end of the stream, after its last line
  };
  struct Next {
    State state = State::ended;
    std::string_view line;  // valid until the next call
  };

  LineReader(Source source, Limits limits);

  // The next line. A call reads the source at most once, so a caller regains
  // control between reads: to show progress, or to look at an interrupt.
  Result<Next> next();

 private:
  Error ownError(std::string message, ErrorKind kind) const;

  Source source_;
  Limits limits_;
  std::string buffer_;
  size_t start_ = 0;    // first byte of the unread data
  size_t scanned_ = 0;  // bytes from start_ on known to hold no line feed
  size_t end_ = 0;      // one past the last byte read
  bool eof_ = false;
};

}  // namespace dravik
