#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace dravik::platform {

// A program started with its standard input and output on pipes to this
// process and its standard error shared with it. It never outlives this
// process: Linux has the kernel end it when this process ends, Windows keeps
// it in a job that ends with this process's last handle to it.
class PipedProcess {
 public:
  // Starts `program` (a full path) with `args` after its own name.
  static Result<PipedProcess> start(const std::string& program,
                                    const std::vector<std::string>& args);

  PipedProcess(PipedProcess&& other) noexcept;
  PipedProcess& operator=(PipedProcess&& other) noexcept;
  // Ends the program if it still runs, and releases everything.
  ~PipedProcess();

  // Writes all of `data` to its standard input.
  Status write(std::string_view data);
  // Closes its standard input, which it reads as the end of its input.
  void closeInput();
  // Up to `size` bytes of its standard output, waiting at most `timeout`:
  // nothing when none came in time, 0 when the output ended.
  Result<std::optional<size_t>> read(char* buffer, size_t size, std::chrono::milliseconds timeout);
  // The console interrupt for it alone (SIGINT). On Windows the console already
  // gives Ctrl+C to every process attached to it, so nothing is sent there.
  void interrupt();
  // Its exit status once it has ended, waiting at most `timeout`; nothing when
  // it still runs.
  std::optional<int> wait(std::chrono::milliseconds timeout);
  // Ends it at once.
  void kill();

  struct Handles;

 private:
  explicit PipedProcess(std::unique_ptr<Handles> handles);
  std::unique_ptr<Handles> handles_;
};

// The path of the program `name` in `folder`, with the system's suffix for
// programs (".exe" on Windows).
std::string programPath(std::string_view folder, std::string_view name);

}  // namespace dravik::platform
