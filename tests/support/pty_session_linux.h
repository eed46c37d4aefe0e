#pragma once

// The client on a pseudo-terminal, as a person runs it, and its screen as
// text.

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace dravik::test {

// A program on a pseudo-terminal of its own, as a person runs it in a
// terminal: it is the session's foreground, so the interrupt character
// reaches it and every process it started.
class PtySession {
 public:
  struct Options {
    std::vector<std::string> args;
    // Variables to set (a value) or remove (nullopt) for the program.
    std::map<std::string, std::optional<std::string>> env;
    int columns = 100;
    int rows = 40;
    // Standard input from a pipe holding this text, instead of the terminal;
    // output and error stay on the terminal.
    std::optional<std::string> pipedInput;
  };

  static std::unique_ptr<PtySession> start(const std::string& program, const Options& options);
  ~PtySession();

  // Waits until what the terminal received after `from` holds `text`; the
  // position just after it, or nothing after `timeout`.
  std::optional<size_t> waitFor(const std::string& text, size_t from = 0,
                                std::chrono::milliseconds timeout = std::chrono::seconds(60));
  // Types `text` on the keyboard.
  void type(const std::string& text);
  // Types the interrupt character (Ctrl+C).
  void interrupt() { type("\x03"); }
  // Changes the terminal's size, as dragging its window does: the program
  // gets SIGWINCH.
  void resize(int columns, int rows);
  // The terminal echoes typed keys and hands them over a line at a time, as
  // a shell expects it.
  bool echoesLines();
  // Closes the terminal, as closing its window does: the program gets SIGHUP,
  // and what it writes afterwards goes nowhere.
  void hangUp();
  // The exit status, after the program ended; -1 on time-out (it is then killed).
  int wait(std::chrono::milliseconds timeout = std::chrono::seconds(60));
  // Everything the terminal received so far, line ends as the terminal sends them.
  std::string output();
  pid_t pid() const { return pid_; }

 private:
  PtySession(pid_t pid, int master);
  void read();

  pid_t pid_;
  int master_;
  std::atomic<bool> stopping_{false};
  std::mutex lock_;
  std::condition_variable changed_;
  std::string output_;
  bool ended_ = false;
  std::optional<int> status_;
  std::thread reader_;
};

// `text` without the terminal's carriage returns and colour escapes, and with
// each status-line redraw ("\r" up to the next "\r" or line end) reduced to
// what stays on screen.
std::string screenText(const std::string& text);

}  // namespace dravik::test
