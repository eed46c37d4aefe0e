#pragma once

// Holding a process of the test's own at an exact system call, as a debugger
// would: the only way to send a signal at a chosen point of what it does, such
// as between the record of a Trash move and the move itself.

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>

namespace dravik::test {

class SyscallTrap {
 public:
  // Stops `pid`, a process this test started, directly or not; nothing when
  // the system lets no process trace another here.
  static std::unique_ptr<SyscallTrap> attach(pid_t pid);
  // Lets it go on by itself.
  ~SyscallTrap();
  SyscallTrap(const SyscallTrap&) = delete;
  SyscallTrap& operator=(const SyscallTrap&) = delete;

  // Lets it run until it returns from a system call that created a file whose
  // name ends with `suffix`, and holds it there; false when it ended first or
  // `timeout` passed.
  bool runUntilCreated(const std::string& suffix,
                       std::chrono::milliseconds timeout = std::chrono::seconds(30));

 private:
  explicit SyscallTrap(pid_t pid) : pid_(pid) {}
  pid_t pid_;
  bool attached_ = true;
};

}  // namespace dravik::test
