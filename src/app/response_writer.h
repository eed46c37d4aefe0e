#pragma once

#include <string_view>

#include "platform/process.h"

namespace dravik {

// Hands each response line to standard output in one write and keeps the first
// failure: after it, every write fails at once without writing.
class ResponseWriter {
 public:
  bool write(std::string_view line) {
    if (failed_) return false;
    failed_ = !platform::writeStandardOutput(line);
    return !failed_;
  }

 private:
  bool failed_ = false;
};

}  // namespace dravik
