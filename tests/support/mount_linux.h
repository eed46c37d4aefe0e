#pragma once

// File systems mounted for a test, for the tests that need a mount point.

#include <filesystem>
#include <string>

namespace dravik::test {

// A file system mounted for one test and unmounted on every path, so a failing
// test leaves nothing mounted. Mounting needs privileges: check ok() and skip.
class Mounted {
 public:
  Mounted(const std::string& source, const std::filesystem::path& target, const char* type,
          unsigned long flags, const std::string& options = "");
  ~Mounted();
  Mounted(const Mounted&) = delete;
  Mounted& operator=(const Mounted&) = delete;

  bool ok() const { return ok_; }
  const std::string& error() const { return error_; }

 private:
  std::filesystem::path target_;
  bool ok_ = false;
  std::string error_;
};

}  // namespace dravik::test
