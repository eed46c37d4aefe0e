#pragma once

// The one way answer and progress lines reach standard output: whole, in
// order, and never after the output failed.

#include <mutex>
#include <string_view>

#include "platform/standard_streams.h"

namespace dravik {

// Hands each line to standard output in one write and keeps the first
// failure: after it, every write fails at once without writing. Lines from
// several threads never mix.
class ResponseWriter {
 public:
  bool write(std::string_view line) {
    std::lock_guard guard(lock_);
    if (failed_) return false;
    failed_ = !platform::writeStandardOutput(line);
    return !failed_;
  }

 private:
  std::mutex lock_;
  bool failed_ = false;
};

}  // namespace dravik
