/*
 * Turns argv into strings without the program name, and writes a new owner-only file through raw
 * descriptors, reporting failures with the system's error text.
 */
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "tool_platform.h"

namespace dravik::tool {

std::vector<std::string> arguments(int argc, char** argv) {
  return std::vector<std::string>(argv + 1, argv + argc);
}

Status writeNewPrivateFile(const std::string& path, const std::string& data) {
  // O_EXCL makes the open fail if the name exists, even as a symbolic link.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return fail("create " + path + ": " + std::strerror(errno));
  // O_CREAT honours the umask, which can only take bits away from 0600.
  std::string_view rest = data;
  while (!rest.empty()) {
    const ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first because close() may overwrite errno.
      const int code = errno;
      ::close(fd);
      return fail("write " + path + ": " + std::strerror(code));
    }
    rest.remove_prefix(static_cast<size_t>(n));
  }
  if (::close(fd) != 0) return fail("close " + path + ": " + std::strerror(errno));
  return {};
}

}  // namespace dravik::tool
