#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

#include "platform/process.h"
#include "platform/system_error.h"

namespace dravik::platform {

Result<std::string> executablePath() {
  std::string buffer(PATH_MAX, '\0');
  const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (n < 0) return fail("find executable: " + systemMessage(static_cast<unsigned long>(errno)));
  buffer.resize(static_cast<size_t>(n));
  return buffer;
}

std::vector<std::string> commandLineArguments(int argc, char** argv) {
  return std::vector<std::string>(argv + std::min(argc, 1), argv + argc);
}

Result<std::string> currentFolder() {
  std::string buffer(PATH_MAX, '\0');
  if (getcwd(buffer.data(), buffer.size()) == nullptr) {
    return fail("find the working folder: " + systemMessage(static_cast<unsigned long>(errno)));
  }
  buffer.resize(std::char_traits<char>::length(buffer.c_str()));
  return buffer;
}

namespace {

// The handler is a plain function, so the context it cancels has to be
// reachable from a static; a lock-free atomic is safe to use inside it.
std::atomic<Context*> interruptTarget{nullptr};
std::atomic<bool> endAsked{false};
static_assert(std::atomic<Context*>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

// The console interrupt, and the requests to end: `kill`, `timeout`, a
// terminal window closed.
constexpr int watchedSignals[] = {SIGINT, SIGTERM, SIGHUP};

void onSignal(int signal) {
  if (signal != SIGINT) endAsked.store(true);
  if (Context* ctx = interruptTarget.load()) ctx->cancel();
}

// A standard stream closed at start would be taken by the next file opened:
// answers would be written into it, and a child given it as its stream would
// lose it at exec. Each gets a device that acts as the closed stream did: the
// input ends at once, and writes to the output fail (so the engine still ends
// at its first answer), while error messages are dropped.
void openClosedStandardStreams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int device = -1;
    if (fd == STDIN_FILENO) device = open("/dev/null", O_RDONLY);
    if (fd == STDOUT_FILENO) device = open("/dev/full", O_WRONLY);
    if (device < 0) device = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (device >= 0 && device != fd) {
      dup2(device, fd);
      close(device);
    }
  }
}

}  // namespace

void prepareProcess() {
  openClosedStandardStreams();
  // A closed output must show as a failed write, not end the process.
  signal(SIGPIPE, SIG_IGN);
  // Until the watch starts, an interrupt waits instead of ending the process.
  // Threads started before then keep it blocked, so it reaches the handler.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  // Deep folder trees are walked with many folders open; the soft limit is
  // often far below what the hard limit allows without privilege.
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    const rlim_t soft = files.rlim_cur;
    files.rlim_cur = files.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &files) != 0) {
      // An unlimited hard limit cannot be the soft one; the kernel's own ceiling
      // is at least this much.
      files.rlim_cur = std::max<rlim_t>(soft, std::min<rlim_t>(files.rlim_max, 1 << 20));
      setrlimit(RLIMIT_NOFILE, &files);
    }
  }
}

uint64_t openFilesAvailable() {
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) != 0) return 1024;
  if (files.rlim_cur == RLIM_INFINITY) return UINT64_MAX;
  const auto limit = static_cast<uint64_t>(files.rlim_cur);
  // Linux lists the open descriptors, the one that lists them among them;
  // elsewhere only the three standard streams are assumed.
  uint64_t held = 3;
  if (DIR* open = opendir("/proc/self/fd")) {
    held = 0;
    while (const dirent* entry = readdir(open)) {
      if (entry->d_name[0] != '.') ++held;
    }
    closedir(open);
  }
  return limit > held ? limit - held : 0;
}

InterruptWatch::InterruptWatch(Context& ctx) {
  // A handler rather than a watcher thread: it needs no resource that the
  // system could refuse (a process or address-space limit), so the watch
  // always starts. System calls it interrupts are restarted.
  interruptTarget.store(&ctx);
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : watchedSignals) {
    sigaction(signal, &action, nullptr);
    sigaddset(&set, signal);
  }
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

InterruptWatch::~InterruptWatch() {
  // Later signals are absorbed; the process is ending.
  interruptTarget.store(nullptr);
}

bool InterruptWatch::endRequested() const {
  return endAsked.load();
}

// A signal only sets the context, so nothing is ever cut short.
InterruptWatch::Busy::Busy() = default;
InterruptWatch::Busy::~Busy() = default;

}  // namespace dravik::platform
