#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <expected>
#include <thread>

#include "base/lexical_path.h"
#include "platform/handle.h"
#include "platform/piped_process.h"
#include "platform/system_error.h"

extern char** environ;

namespace dravik::platform {

// Members close in reverse order: its input first, then its outputs.
struct PipedProcess::Handles {
  pid_t pid = -1;
  OwnedHandle error;
  OwnedHandle output;
  OwnedHandle input;
  std::optional<int> status;
  bool tied = true;  // ends with this process, and so with this object
};

namespace {

struct Pipe {
  OwnedHandle readEnd;
  OwnedHandle writeEnd;
};

// A descriptor of its own above the standard streams, or -1. A pipe end that
// took the number of a stream this process lacks would become that stream in
// the child, where the exec would close it.
int aboveStandardStreams(int fd) {
  if (fd > STDERR_FILENO) return fd;
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  close(fd);
  return moved;
}

// A pipe neither of whose ends a started program inherits; the errno on failure.
std::expected<Pipe, int> makePipe() {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return std::unexpected(errno);
  Pipe made{OwnedHandle(aboveStandardStreams(ends[0])), OwnedHandle(aboveStandardStreams(ends[1]))};
  if (!made.readEnd.valid() || !made.writeEnd.valid()) return std::unexpected(errno);
  return made;
}

int exitStatus(int waited) {
  return WIFEXITED(waited) ? WEXITSTATUS(waited) : 128 + WTERMSIG(waited);
}

// What the child sends back when it cannot become the program.
struct StartFailure {
  int step = 0;  // one of the steps below
  int code = 0;  // errno
};
constexpr int stepLimit = 1;
constexpr int stepFolder = 2;
constexpr int stepExec = 3;

[[noreturn]] void childFails(int report, int step) {
  const StartFailure failure{step, errno};
  [[maybe_unused]] const ssize_t ignored = ::write(report, &failure, sizeof failure);
  _exit(127);
}

// The environment `changes` make of this process's.
std::vector<std::string> environmentWith(
    const std::map<std::string, std::optional<std::string>>& changes) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    if (!changes.contains(std::string(text.substr(0, text.find('='))))) entries.emplace_back(text);
  }
  for (const auto& [name, value] : changes) {
    if (value) entries.push_back(name + "=" + *value);
  }
  return entries;
}

Result<std::optional<size_t>> readFrom(const OwnedHandle& from, char* buffer, size_t size,
                                       std::chrono::milliseconds timeout, std::string_view what) {
  const auto failed = [&] {
    return fail("read from " + std::string(what) + ": " +
                systemMessage(static_cast<unsigned long>(errno)));
  };
  if (!from.valid()) return std::optional<size_t>(0);
  pollfd ready{from.get(), POLLIN, 0};
  const int polled = poll(&ready, 1, static_cast<int>(timeout.count()));
  if (polled < 0 && errno != EINTR) return failed();
  if (polled <= 0) return std::optional<size_t>();
  for (;;) {
    const ssize_t n = ::read(from.get(), buffer, size);
    if (n >= 0) return std::optional<size_t>(static_cast<size_t>(n));
    if (errno != EINTR) return failed();
  }
}

}  // namespace

Result<PipedProcess> PipedProcess::start(const std::string& program,
                                         const std::vector<std::string>& args,
                                         const Options& options) {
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
  std::vector<std::string> variables;
  std::vector<char*> envp;
  if (!options.environment.empty()) {
    variables = environmentWith(options.environment);
    for (std::string& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);
  }
  char** const childEnvironment = envp.empty() ? environ : envp.data();
  sigset_t mask;
  sigemptyset(&mask);
  if (options.holdInterrupts) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&mask, signal);
  }
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  struct sigaction ignore = byDefault;
  ignore.sa_handler = SIG_IGN;
  std::vector<rlimit> limits;
  for (const auto& [resource, value] : options.limits) limits.push_back(rlimit{value, value});
  const pid_t parent = getpid();

  std::optional<Pipe> input;
  if (!options.inputClosed) {
    auto made = makePipe();
    if (!made) return failed(made.error());
    input = std::move(*made);
  }
  auto output = makePipe();
  if (!output) return failed(output.error());
  std::optional<Pipe> error;
  if (options.errorPipe) {
    auto made = makePipe();
    if (!made) return failed(made.error());
    error = std::move(*made);
  }
  // Carries a StartFailure when the child cannot exec; closes unread when it can.
  auto report = makePipe();
  if (!report) return failed(report.error());

  const pid_t pid = fork();
  if (pid == 0) {
    // First, so that a signal meant for the program cannot reach this copy of
    // the parent's handlers instead.
    sigprocmask(SIG_SETMASK, &mask, nullptr);
    if (options.endsWithThisProcess) {
      // The kernel ends the child with this process, even when it is killed.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(127);
    }
    // Every pipe end is above the standard streams, so none is overwritten
    // here, and each copy made here is inherited.
    if (input) {
      dup2(input->readEnd.get(), STDIN_FILENO);
    } else {
      close(STDIN_FILENO);
    }
    dup2(output->writeEnd.get(), STDOUT_FILENO);
    if (error) dup2(error->writeEnd.get(), STDERR_FILENO);
    sigaction(SIGPIPE, &byDefault, nullptr);
    for (const int signal : options.ignoredSignals) sigaction(signal, &ignore, nullptr);
    for (size_t i = 0; i < limits.size(); ++i) {
      if (setrlimit(options.limits[i].first, &limits[i]) != 0) {
        childFails(report->writeEnd.get(), stepLimit);
      }
    }
    if (!options.workingFolder.empty() && chdir(options.workingFolder.c_str()) != 0) {
      childFails(report->writeEnd.get(), stepFolder);
    }
    execve(program.c_str(), argv.data(), childEnvironment);
    childFails(report->writeEnd.get(), stepExec);
  }
  const int forkError = errno;
  // The child's ends close here; the report's must, or the read below would
  // wait for ever.
  if (input) input->readEnd.reset();
  output->writeEnd.reset();
  if (error) error->writeEnd.reset();
  report->writeEnd.reset();
  if (pid < 0) return failed(forkError);
  StartFailure failure;
  ssize_t got = 0;
  do {
    got = ::read(report->readEnd.get(), &failure, sizeof failure);
  } while (got < 0 && errno == EINTR);
  report->readEnd.reset();
  if (got == sizeof failure) {
    int waited = 0;
    while (waitpid(pid, &waited, 0) < 0 && errno == EINTR) {
    }
    const std::string cause = systemMessage(static_cast<unsigned long>(failure.code));
    if (failure.step == stepLimit) return fail("start " + program + ": set a limit: " + cause);
    if (failure.step == stepFolder) {
      return fail("start " + program + ": enter " + options.workingFolder + ": " + cause);
    }
    return failed(failure.code);
  }
  auto handles = std::make_unique<Handles>();
  handles->pid = pid;
  handles->tied = options.endsWithThisProcess;
  if (input) handles->input = std::move(input->writeEnd);
  handles->output = std::move(output->readEnd);
  if (error) handles->error = std::move(error->readEnd);
  return PipedProcess(std::move(handles));
}

PipedProcess::PipedProcess(std::unique_ptr<Handles> handles) : handles_(std::move(handles)) {}
PipedProcess::PipedProcess(PipedProcess&& other) noexcept = default;
PipedProcess& PipedProcess::operator=(PipedProcess&& other) noexcept = default;

PipedProcess::~PipedProcess() {
  if (!handles_ || handles_->pid < 0 || !handles_->tied) return;
  closeInput();
  // It ends by itself at the end of its input; a moment's grace, then not.
  if (!wait(std::chrono::seconds(2))) kill();
}

Status PipedProcess::write(std::string_view data) {
  while (!data.empty()) {
    if (!handles_->input.valid()) return fail("write to the program: its input is closed");
    const ssize_t n = ::write(handles_->input.get(), data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("write to the program: " + systemMessage(static_cast<unsigned long>(errno)));
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

void PipedProcess::closeInput() {
  handles_->input.reset();
}

void PipedProcess::closeOutput() {
  handles_->output.reset();
}

Result<std::optional<size_t>> PipedProcess::read(char* buffer, size_t size,
                                                 std::chrono::milliseconds timeout) {
  return readFrom(handles_->output, buffer, size, timeout, "the program");
}

Result<std::optional<size_t>> PipedProcess::readError(char* buffer, size_t size,
                                                      std::chrono::milliseconds timeout) {
  return readFrom(handles_->error, buffer, size, timeout, "the program's standard error");
}

bool PipedProcess::interrupt() {
  if (handles_->pid <= 0 || handles_->status) return false;
  return ::kill(handles_->pid, SIGINT) == 0;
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
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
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

int64_t PipedProcess::id() const {
  return handles_->pid;
}

std::string programPath(std::string_view folder, std::string_view name) {
  return paths::join(folder, name);
}

}  // namespace dravik::platform
