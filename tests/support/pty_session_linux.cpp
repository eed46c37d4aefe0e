#include "support/pty_session_linux.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "base/unicode.h"

extern char** environ;

namespace dravik::test {

std::unique_ptr<PtySession> PtySession::start(const std::string& program, const Options& options) {
  std::vector<std::string> envStrings;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    if (!options.env.contains(entry.substr(0, entry.find('=')))) envStrings.push_back(entry);
  }
  for (const auto& [name, value] : options.env) {
    if (value) envStrings.push_back(name + "=" + *value);
  }
  std::vector<char*> envp;
  for (std::string& entry : envStrings) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<std::string> words{program};
  words.insert(words.end(), options.args.begin(), options.args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  int input[2] = {-1, -1};
  if (options.pipedInput && pipe2(input, O_CLOEXEC) != 0) return nullptr;
  winsize size{};
  size.ws_col = static_cast<unsigned short>(options.columns);
  size.ws_row = static_cast<unsigned short>(options.rows);
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) return nullptr;
  if (pid == 0) {
    if (options.pipedInput) dup2(input[0], STDIN_FILENO);
    // The test process may block or ignore signals for its own use; a person's
    // terminal program starts with neither.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGINT, SIG_DFL);
    signal(SIGPIPE, SIG_DFL);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  fcntl(master, F_SETFD, FD_CLOEXEC);
  if (options.pipedInput) {
    close(input[0]);
    for (size_t done = 0; done < options.pipedInput->size();) {
      const ssize_t n =
          ::write(input[1], options.pipedInput->data() + done, options.pipedInput->size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    close(input[1]);
  }
  return std::unique_ptr<PtySession>(new PtySession(pid, master));
}

PtySession::PtySession(pid_t pid, int master) : pid_(pid), master_(master) {
  reader_ = std::thread([this] { read(); });
}

PtySession::~PtySession() {
  if (!status_) wait(std::chrono::seconds(5));
  hangUp();
}

void PtySession::hangUp() {
  // A read in progress would keep the terminal open, so the reader ends first.
  stopping_ = true;
  if (reader_.joinable()) reader_.join();
  if (master_ >= 0) close(master_);
  master_ = -1;
}

void PtySession::read() {
  char buffer[4096];
  while (!stopping_) {
    pollfd ready{master_, POLLIN, 0};
    if (poll(&ready, 1, 50) == 0) continue;
    const ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // EIO once the program and everything it started closed the terminal.
    if (n <= 0) break;
    std::lock_guard guard(lock_);
    output_.append(buffer, static_cast<size_t>(n));
    changed_.notify_all();
  }
  std::lock_guard guard(lock_);
  ended_ = true;
  changed_.notify_all();
}

std::optional<size_t> PtySession::waitFor(const std::string& text, size_t from,
                                          std::chrono::milliseconds timeout) {
  std::unique_lock guard(lock_);
  size_t found = std::string::npos;
  changed_.wait_for(guard, timeout, [&] {
    found = output_.find(text, std::min(from, output_.size()));
    return found != std::string::npos || ended_;
  });
  if (found == std::string::npos) return std::nullopt;
  return found + text.size();
}

void PtySession::type(const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(master_, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

void PtySession::resize(int columns, int rows) {
  winsize size{};
  size.ws_col = static_cast<unsigned short>(columns);
  size.ws_row = static_cast<unsigned short>(rows);
  ioctl(master_, TIOCSWINSZ, &size);
}

bool PtySession::echoesLines() {
  // Both ends of a pseudo-terminal share its modes.
  termios modes{};
  if (tcgetattr(master_, &modes) != 0) return false;
  return (modes.c_lflag & ECHO) != 0 && (modes.c_lflag & ICANON) != 0;
}

int PtySession::wait(std::chrono::milliseconds timeout) {
  if (status_) return *status_;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int waited = 0;
    if (waitpid(pid_, &waited, WNOHANG) == pid_) {
      status_ = WIFEXITED(waited) ? WEXITSTATUS(waited) : 128 + WTERMSIG(waited);
      break;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &waited, 0);
      status_ = -1;
      break;
    }
    usleep(5000);
  }
  // What the program wrote last is read before its status is handed out.
  std::unique_lock guard(lock_);
  changed_.wait_for(guard, std::chrono::seconds(5), [&] { return ended_; });
  return *status_;
}

std::string PtySession::output() {
  std::lock_guard guard(lock_);
  return output_;
}

std::string screenText(const std::string& text) {
  // One cell per character: a carriage return goes back to the first, and
  // what follows overwrites the cells.
  std::string out;
  std::vector<std::string> cells;
  size_t column = 0;
  const auto endLine = [&] {
    while (!cells.empty() && cells.back() == " ") cells.pop_back();
    for (const std::string& cell : cells) out += cell;
    cells.clear();
    column = 0;
  };
  for (size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
      i += 2;
      while (i < text.size() && !(text[i] >= '@' && text[i] <= '~')) ++i;
      ++i;
      continue;
    }
    if (c == '\r') {
      column = 0;
      ++i;
      continue;
    }
    if (c == '\n') {
      endLine();
      out += '\n';
      ++i;
      continue;
    }
    const size_t start = i;
    decodeRune(text, i);
    std::string cell = text.substr(start, i - start);
    if (column < cells.size()) {
      cells[column] = std::move(cell);
    } else {
      cells.push_back(std::move(cell));
    }
    ++column;
  }
  endLine();
  return out;
}

}  // namespace dravik::test
