#pragma once

// The one way this code base starts another program: the client starts the
// engine with it, and the tests start the engine, the client and their tools.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace dravik::platform {

// A program started with its standard input and output on pipes to this
// process, and its standard error shared with it or on a pipe of its own.
class PipedProcess {
 public:
  struct Options {
    // Variables set (a value) or removed (nothing) for the program; it
    // inherits the others. Names are compared as the system compares them.
    std::map<std::string, std::optional<std::string>> environment;
    std::string workingFolder;  // empty: this process's
    bool errorPipe = false;     // its standard error on a pipe that readError reads
    bool inputClosed = false;   // it starts without standard input
    // It never outlives this process: Linux has the kernel end it when the
    // thread that started it ends, Windows keeps it in a job that ends with
    // this process's last handle to it; this object ends it too as it goes.
    // Otherwise it may outlive both, and waiting for it is the caller's part.
    bool endsWithThisProcess = true;
    // The interrupt and the requests to end (SIGINT, SIGTERM, SIGHUP) wait,
    // blocked, until the program watches for them itself, rather than ending
    // it while it starts. Otherwise it starts with no signal blocked.
    bool holdInterrupts = false;
    // Windows: in a console process group of its own, which interrupt() then
    // reaches alone; without one it shares this console's Ctrl+C.
    bool interruptGroup = false;
    // POSIX: limits it starts under (setrlimit's resource and value), and
    // signals it starts with ignored, as a shell's trap '' leaves them.
    std::vector<std::pair<int, uint64_t>> limits;
    std::vector<int> ignoredSignals;
  };

  // Starts `program` (a full path) with `args` after its own name. A failure
  // says why, with the system's words.
  static Result<PipedProcess> start(const std::string& program,
                                    const std::vector<std::string>& args, const Options& options);
  static Result<PipedProcess> start(const std::string& program,
                                    const std::vector<std::string>& args) {
    return start(program, args, Options{});
  }

  PipedProcess(PipedProcess&& other) noexcept;
  PipedProcess& operator=(PipedProcess&& other) noexcept;
  // Ends a program that ends with this process if it still runs after a
  // moment's grace, and releases everything.
  ~PipedProcess();

  // Writes all of `data` to its standard input.
  Status write(std::string_view data);
  // Closes its standard input, which it reads as the end of its input.
  void closeInput();
  // Up to `size` bytes of its standard output, waiting at most `timeout`:
  // nothing when none came in time, 0 when the output ended.
  Result<std::optional<size_t>> read(char* buffer, size_t size, std::chrono::milliseconds timeout);
  // The same for its standard error, when it has a pipe of its own.
  Result<std::optional<size_t>> readError(char* buffer, size_t size,
                                          std::chrono::milliseconds timeout);
  // Stops reading its standard output: its next write there fails.
  void closeOutput();
  // The console interrupt for it: SIGINT on POSIX; on Windows Ctrl+Break to
  // its own process group, or nothing without one, since the console already
  // gives Ctrl+C to every process attached to it. False when nothing was sent.
  bool interrupt();
  // Its exit status once it has ended, waiting at most `timeout`; nothing when
  // it still runs.
  std::optional<int> wait(std::chrono::milliseconds timeout);
  // Ends it at once.
  void kill();
  // Its process id.
  int64_t id() const;

  struct Handles;

 private:
  explicit PipedProcess(std::unique_ptr<Handles> handles);
  std::unique_ptr<Handles> handles_;
};

// The path of the program `name` in `folder`, with the system's suffix for
// programs (".exe" on Windows).
std::string programPath(std::string_view folder, std::string_view name);

}  // namespace dravik::platform
