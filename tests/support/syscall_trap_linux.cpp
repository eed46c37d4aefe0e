#include "support/syscall_trap_linux.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <thread>

namespace dravik::test {
namespace {

// The state of a stopped tracee, or nothing once it ended or on time-out.
std::optional<int> waitStopped(pid_t pid, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    int status = 0;
    const pid_t got = waitpid(pid, &status, __WALL | WNOHANG);
    if (got == pid) {
      if (WIFEXITED(status) || WIFSIGNALED(status)) return std::nullopt;
      return status;
    }
    if (got < 0 && errno != EINTR) return std::nullopt;
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

// The text at `address` in the tracee, up to its NUL.
std::string textAt(pid_t pid, uint64_t address) {
  std::ifstream memory("/proc/" + std::to_string(pid) + "/mem", std::ios::binary);
  memory.seekg(static_cast<std::streamoff>(address));
  std::string text;
  for (char c = 0; text.size() < 4096 && memory.get(c) && c != '\0';) text += c;
  return text;
}

}  // namespace

std::unique_ptr<SyscallTrap> SyscallTrap::attach(pid_t pid) {
  if (ptrace(PTRACE_SEIZE, pid, nullptr, PTRACE_O_TRACESYSGOOD) != 0) return nullptr;
  std::unique_ptr<SyscallTrap> trap(new SyscallTrap(pid));
  if (ptrace(PTRACE_INTERRUPT, pid, nullptr, nullptr) != 0 ||
      !waitStopped(pid, std::chrono::steady_clock::now() + std::chrono::seconds(10))) {
    return nullptr;
  }
  return trap;
}

SyscallTrap::~SyscallTrap() {
  if (attached_) ptrace(PTRACE_DETACH, pid_, nullptr, nullptr);
}

bool SyscallTrap::runUntilCreated(const std::string& suffix, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  bool creating = false;  // inside a call that creates a matching file
  int pass = 0;           // a signal that stopped it, handed on as it goes on
  for (;;) {
    if (ptrace(PTRACE_SYSCALL, pid_, nullptr, reinterpret_cast<void*>(static_cast<long>(pass))) !=
        0) {
      attached_ = false;
      return false;
    }
    pass = 0;
    const std::optional<int> status = waitStopped(pid_, deadline);
    if (!status) {
      attached_ = kill(pid_, 0) == 0;
      return false;
    }
    const int signal = WSTOPSIG(*status);
    if (signal != (SIGTRAP | 0x80)) {
      // A group stop is not a signal to hand on; any other stop is.
      if ((*status >> 16) != PTRACE_EVENT_STOP) pass = signal;
      continue;
    }
    __ptrace_syscall_info info{};
    if (ptrace(PTRACE_GET_SYSCALL_INFO, pid_, reinterpret_cast<void*>(sizeof info), &info) <= 0) {
      continue;
    }
    if (info.op == PTRACE_SYSCALL_INFO_ENTRY) {
      creating = false;
      const auto& args = info.entry.args;
      if (info.entry.nr == SYS_openat && (args[2] & O_CREAT) != 0) {
        creating = textAt(pid_, args[1]).ends_with(suffix);
      }
    } else if (info.op == PTRACE_SYSCALL_INFO_EXIT && creating && !info.exit.is_error) {
      return true;
    }
  }
}

}  // namespace dravik::test
