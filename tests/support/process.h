#pragma once

// Child processes for the tests: the engine and the client driven through
// their real standard streams.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"

namespace dravik::test {

// A child process with piped standard streams, driven as the front end drives
// the engine: the product's own launcher, with every stream read as it comes.
class ChildProcess {
 public:
  struct Options {
    std::vector<std::string> args;
    // Variables to set (a value) or remove (nullopt) for the child.
    std::map<std::string, std::optional<std::string>> env;
    std::string workingDirectory;
    bool inputClosed = false;   // the child starts without standard input
    bool outputClosed = false;  // the child's standard output has no reader
    // POSIX: (resource, value) limits the child starts under, set with setrlimit.
    std::vector<std::pair<int, uint64_t>> limits;
    // POSIX: signals the child starts with ignored, as a shell's trap '' does.
    std::vector<int> ignoredSignals;
  };

  // Nothing when the child cannot start; the test then fails with the cause.
  static std::unique_ptr<ChildProcess> start(const std::string& program, const Options& options);
  // The same, with the cause of a failure to start.
  static Result<std::unique_ptr<ChildProcess>> launch(const std::string& program,
                                                      const Options& options);
  ~ChildProcess();

  bool writeInput(const std::string& data);
  void closeInput();
  // One line of standard output without its line feed; nullopt at its end or time-out.
  std::optional<std::string> readLine(std::chrono::milliseconds timeout = std::chrono::seconds(60));
  // Sends the console interrupt (SIGINT, or Ctrl+C on Windows).
  bool interrupt();
  // Waits for the exit status; -1 on time-out (the child is then killed).
  int wait(std::chrono::milliseconds timeout = std::chrono::seconds(60));
  // Whether it still runs after `within`; it is left running.
  bool stillRunsAfter(std::chrono::milliseconds within);
  // Its process id.
  int64_t id() const;
  std::string readAllOutput();
  std::string readAllError();

  struct Impl;

 private:
  explicit ChildProcess(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

struct RunResult {
  int status = -1;
  std::string out;
  std::string err;
};

// Starts `program`, writes all of `input`, closes standard input and collects
// everything until the child exits. A child that cannot start gives status -1
// with the cause in `err`.
RunResult runProcess(const std::string& program, const ChildProcess::Options& options,
                     const std::string& input);

// The engine executable next to the test executable.
std::string engineExecutable();
// The terminal client next to the test executable.
std::string clientExecutable();

}  // namespace dravik::test
