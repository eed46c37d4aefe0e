#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <expected>
#include <thread>

#include "base/lexical_path.h"
#include "platform/handle.h"
#include "platform/piped_process.h"
#include "platform/system_error.h"

namespace dravik::platform {

// Members close in reverse order: its input first, then its output.
struct PipedProcess::Handles {
  pid_t pid = -1;
  OwnedHandle output;
  OwnedHandle input;
  std::optional<int> status;
};

namespace {

struct Pipe {
  OwnedHandle readEnd;
  OwnedHandle writeEnd;
};

// A pipe neither of whose ends a started program inherits; the errno on failure.
std::expected<Pipe, int> makePipe() {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return std::unexpected(errno);
  return Pipe{OwnedHandle(ends[0]), OwnedHandle(ends[1])};
}

int exitStatus(int waited) {
  return WIFEXITED(waited) ? WEXITSTATUS(waited) : 128 + WTERMSIG(waited);
}

}  // namespace

Result<PipedProcess> PipedProcess::start(const std::string& program,
                                         const std::vector<std::string>& args) {
  const auto failed = [&](int code) {
    return fail("start " + program + ": " + systemMessage(static_cast<unsigned long>(code)));
  };
  // Everything the child needs is made before the fork: after it, only calls
  // that are safe in a copy of a threaded process.
  std::vector<std::string> words{program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  sigset_t interruptOnly;
  sigemptyset(&interruptOnly);
  sigaddset(&interruptOnly, SIGINT);
  const pid_t parent = getpid();

  auto input = makePipe();
  if (!input) return failed(input.error());
  auto output = makePipe();
  if (!output) return failed(output.error());
  // Carries the child's errno when exec fails; closes unread when it succeeds.
  auto report = makePipe();
  if (!report) return failed(report.error());
  const pid_t pid = fork();
  if (pid == 0) {
    // The kernel ends the child with this process, even when it is killed.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    dup2(input->readEnd.get(), STDIN_FILENO);
    dup2(output->writeEnd.get(), STDOUT_FILENO);
    // An interrupt before the program watches for it waits instead of ending it.
    sigprocmask(SIG_SETMASK, &interruptOnly, nullptr);
    execv(program.c_str(), argv.data());
    const int code = errno;
    [[maybe_unused]] const ssize_t ignored = ::write(report->writeEnd.get(), &code, sizeof code);
    _exit(127);
  }
  const int forkError = errno;
  // The child's ends close here; the report's must, or the read below would
  // wait for ever.
  input->readEnd.reset();
  output->writeEnd.reset();
  report->writeEnd.reset();
  if (pid < 0) return failed(forkError);
  int code = 0;
  ssize_t got = 0;
  do {
    got = ::read(report->readEnd.get(), &code, sizeof code);
  } while (got < 0 && errno == EINTR);
  report->readEnd.reset();
  auto handles = std::make_unique<Handles>();
  handles->pid = pid;
  handles->input = std::move(input->writeEnd);
  handles->output = std::move(output->readEnd);
  if (got == sizeof code) {
    int waited = 0;
    while (waitpid(pid, &waited, 0) < 0 && errno == EINTR) {
    }
    handles->pid = -1;
    return failed(code);
  }
  return PipedProcess(std::move(handles));
}

PipedProcess::PipedProcess(std::unique_ptr<Handles> handles) : handles_(std::move(handles)) {}
PipedProcess::PipedProcess(PipedProcess&& other) noexcept = default;
PipedProcess& PipedProcess::operator=(PipedProcess&& other) noexcept = default;

PipedProcess::~PipedProcess() {
  if (!handles_ || handles_->pid < 0) return;
  closeInput();
  // It ends by itself at the end of its input; a moment's grace, then not.
  if (!wait(std::chrono::seconds(2))) kill();
}

Status PipedProcess::write(std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(handles_->input.get(), data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("write to the engine: " + systemMessage(static_cast<unsigned long>(errno)));
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

void PipedProcess::closeInput() {
  handles_->input.reset();
}

Result<std::optional<size_t>> PipedProcess::read(char* buffer, size_t size,
                                                 std::chrono::milliseconds timeout) {
  pollfd ready{handles_->output.get(), POLLIN, 0};
  const int polled = poll(&ready, 1, static_cast<int>(timeout.count()));
  if (polled < 0 && errno != EINTR) {
    return fail("read from the engine: " + systemMessage(static_cast<unsigned long>(errno)));
  }
  if (polled <= 0) return std::optional<size_t>();
  for (;;) {
    const ssize_t n = ::read(handles_->output.get(), buffer, size);
    if (n >= 0) return std::optional<size_t>(static_cast<size_t>(n));
    if (errno == EINTR) continue;
    return fail("read from the engine: " + systemMessage(static_cast<unsigned long>(errno)));
  }
}

void PipedProcess::interrupt() {
  if (handles_->pid > 0 && !handles_->status) ::kill(handles_->pid, SIGINT);
}

std::optional<int> PipedProcess::wait(std::chrono::milliseconds timeout) {
  if (handles_->status || handles_->pid < 0) return handles_->status;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int waited = 0;
    const pid_t done = waitpid(handles_->pid, &waited, WNOHANG);
    if (done == handles_->pid) {
      handles_->status = exitStatus(waited);
      return handles_->status;
    }
    if (done < 0 && errno != EINTR) return std::nullopt;
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void PipedProcess::kill() {
  if (handles_->status || handles_->pid < 0) return;
  ::kill(handles_->pid, SIGKILL);
  int waited = 0;
  while (waitpid(handles_->pid, &waited, 0) < 0 && errno == EINTR) {
  }
  handles_->status = exitStatus(waited);
}

std::string programPath(std::string_view folder, std::string_view name) {
  return paths::join(folder, name);
}

}  // namespace dravik::platform
