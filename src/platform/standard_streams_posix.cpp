#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include "platform/standard_streams.h"
#include "platform/system_error.h"

namespace dravik::platform {
namespace {

static_assert(static_cast<int>(StandardStream::input) == STDIN_FILENO);
static_assert(static_cast<int>(StandardStream::output) == STDOUT_FILENO);
static_assert(static_cast<int>(StandardStream::error) == STDERR_FILENO);

bool writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

Result<std::optional<size_t>> readStandardInput(char* buffer, size_t size,
                                                std::chrono::milliseconds timeout) {
  const auto failed = [] {
    return fail("read standard input: " + systemMessage(static_cast<unsigned long>(errno)));
  };
  pollfd ready{STDIN_FILENO, POLLIN, 0};
  const int polled = poll(&ready, 1, static_cast<int>(timeout.count()));
  if (polled < 0 && errno != EINTR) return failed();
  if (polled <= 0) return std::optional<size_t>();
  for (;;) {
    const ssize_t n = read(STDIN_FILENO, buffer, size);
    if (n >= 0) return std::optional<size_t>(static_cast<size_t>(n));
    if (errno == EINTR) continue;
    // Readiness without data: another reader of the same input came first.
    if (errno == EAGAIN) return std::optional<size_t>();
    return failed();
  }
}

bool writeStandardOutput(std::string_view data) {
  return writeAll(STDOUT_FILENO, data);
}

bool writeStandardError(std::string_view data) {
  return writeAll(STDERR_FILENO, data);
}

bool writeText(StandardStream stream, std::string_view text) {
  return writeAll(static_cast<int>(stream), text);
}

}  // namespace dravik::platform
