#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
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

// Reads up to `size` bytes of standard input; 0 means the input ended.
Result<size_t> readStandardInput(char* buffer, size_t size);
// Writes all of `data` to standard output; false when the output is gone.
bool writeStandardOutput(std::string_view data);
void writeStandardError(std::string_view data);

// Cancels `ctx` on the console interrupt (Ctrl+C, Ctrl+Break, SIGINT) while it
// lives; the interrupt never ends the process.
class InterruptWatch {
 public:
  explicit InterruptWatch(Context& ctx);
  ~InterruptWatch();
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;
};

// Must run first in main: sets up what the process needs before any thread
// starts (the signal mask, ignoring SIGPIPE, the open-file limit raised as far
// as the system lets an unprivileged process raise it).
void prepareProcess();

// How many more files and folders the process may open now: its limit less
// what it already holds open.
uint64_t openFilesAvailable();

// Cryptographically secure random bytes.
void secureRandom(void* buffer, size_t size);

}  // namespace dravik::platform
