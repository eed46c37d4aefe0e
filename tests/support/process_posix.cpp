#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "platform/process.h"
#include "support/process.h"
#include "support/process_impl.h"

extern char** environ;

namespace dravik::test {
namespace {

struct PosixImpl : ChildProcess::Impl {
  pid_t pid = -1;
  int in = -1;
  int outRead = -1;
  int status = -1;
  bool reaped = false;
};

PosixImpl& posix(ChildProcess::Impl& impl) {
  return static_cast<PosixImpl&>(impl);
}

void drain(int fd, OutputCollector& into) {
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    into.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  into.finish();
}

}  // namespace

std::unique_ptr<ChildProcess> ChildProcess::start(const std::string& program,
                                                  const Options& options) {
  int inPipe[2], outPipe[2], errPipe[2];
  if (pipe2(inPipe, O_CLOEXEC) != 0 || pipe2(outPipe, O_CLOEXEC) != 0 ||
      pipe2(errPipe, O_CLOEXEC) != 0) {
    return nullptr;
  }
  std::vector<std::string> envStrings;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    const std::string name = entry.substr(0, entry.find('='));
    if (!options.env.contains(name)) envStrings.push_back(entry);
  }
  for (const auto& [name, value] : options.env) {
    if (value) envStrings.push_back(name + "=" + *value);
  }
  std::vector<char*> envp;
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argStrings{program};
  argStrings.insert(argStrings.end(), options.args.begin(), options.args.end());
  std::vector<char*> argv;
  for (auto& s : argStrings) argv.push_back(s.data());
  argv.push_back(nullptr);

  const pid_t pid = fork();
  if (pid < 0) return nullptr;
  if (pid == 0) {
    dup2(inPipe[0], 0);
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    // The test process blocks SIGINT for its own use; the child must start clean.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_DFL);
    for (const int ignored : options.ignoredSignals) signal(ignored, SIG_IGN);
    for (const auto& [resource, value] : options.limits) {
      const struct rlimit limit { value, value };
      if (setrlimit(resource, &limit) != 0) _exit(127);
    }
    if (!options.workingDirectory.empty() && chdir(options.workingDirectory.c_str()) != 0)
      _exit(127);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  close(inPipe[0]);
  close(outPipe[1]);
  close(errPipe[1]);
  auto impl = std::make_unique<PosixImpl>();
  impl->pid = pid;
  impl->in = inPipe[1];
  impl->outRead = outPipe[0];
  const int errRead = errPipe[0];
  PosixImpl* raw = impl.get();
  if (options.outputClosed) {
    // Nobody reads: the child's first write to standard output fails.
    close(impl->outRead);
    impl->outRead = -1;
    impl->out.finish();
  } else {
    impl->outReader = std::thread([raw] { drain(raw->outRead, raw->out); });
  }
  impl->errReader = std::thread([raw, errRead] { drain(errRead, raw->err); });
  return std::unique_ptr<ChildProcess>(new ChildProcess(std::move(impl)));
}

bool ChildProcess::writeInput(const std::string& data) {
  auto& p = posix(*impl_);
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = write(p.in, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

void ChildProcess::closeInput() {
  auto& p = posix(*impl_);
  if (p.in >= 0) close(p.in);
  p.in = -1;
}

bool ChildProcess::interrupt() {
  return kill(posix(*impl_).pid, SIGINT) == 0;
}

int ChildProcess::wait(std::chrono::milliseconds timeout) {
  auto& p = posix(*impl_);
  if (p.reaped) return p.status;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    const pid_t r = waitpid(p.pid, &status, WNOHANG);
    if (r == p.pid) {
      p.reaped = true;
      p.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return p.status;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      kill(p.pid, SIGKILL);
      waitpid(p.pid, &status, 0);
      p.reaped = true;
      p.status = -1;
      return -1;
    }
    usleep(2000);
  }
}

std::string engineExecutable() {
  std::string self = platform::executablePath().value_or("");
  return self.substr(0, self.find_last_of('/') + 1) + "dravik-core";
}

std::string clientExecutable() {
  std::string self = platform::executablePath().value_or("");
  return self.substr(0, self.find_last_of('/') + 1) + "dravik";
}

}  // namespace dravik::test
