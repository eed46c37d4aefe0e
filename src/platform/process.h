#pragma once

// The process itself: its executable, arguments and working folder, its
// preparation at start, the interrupts and requests to end, and its open-file
// budget.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace dravik::platform {

// Full path of the running executable.
Result<std::string> executablePath();

// The arguments of the command line as UTF-8, without the program's name.
std::vector<std::string> commandLineArguments(int argc, char** argv);
// The working folder of the process.
Result<std::string> currentFolder();

// Cancels `ctx` on the console interrupt (Ctrl+C, Ctrl+Break, SIGINT) and on
// a request to end the process (SIGTERM, SIGHUP; on Windows the console window
// closing, logging off, shutting down) while it lives. Neither ends the
// process: what runs notices the context and ends in order.
class InterruptWatch {
 public:
  explicit InterruptWatch(Context& ctx);
  ~InterruptWatch();
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;

  // The process was asked to end, not only interrupted.
  bool endRequested() const;

  // Work that must not be cut short, such as a clean between a Trash record
  // and its move: while one lives, a request to end waits for it. Windows ends
  // the process once its console handler returns, or after a few seconds of
  // grace, so the handler waits there; a POSIX signal ends nothing by itself.
  class Busy {
   public:
    Busy();
    ~Busy();
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;
  };
};

// Must run first in main: sets up what the process needs before any thread
// starts (on POSIX, standard streams that were closed at start opened on the
// null device, so that no other file takes their number; the signal mask, ignoring SIGPIPE, the
// open-file limit raised as far as the system lets an unprivileged process raise it).
void prepareProcess();

// How many more files and folders the process may open now: its limit less
// what it already holds open.
uint64_t openFilesAvailable();

}  // namespace dravik::platform
