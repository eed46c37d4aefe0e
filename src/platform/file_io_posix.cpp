#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "platform/file_io.h"
#include "platform/file_io_primitives.h"
#include "platform/system_error.h"

namespace dravik::platform {

namespace detail {

Error fileError(std::string_view op, const std::string& path, SystemCode code) {
  return Error(std::string(op) + " " + path + ": " + systemMessage(code),
               code == ENOENT ? ErrorKind::notFound : ErrorKind::other);
}

bool isFolder(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string parentFolder(const std::string& path) {
  return std::filesystem::path(path).parent_path().string();
}

std::expected<void, SystemCode> makeFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) == 0) return {};
  return std::unexpected(static_cast<SystemCode>(errno));
}

std::expected<intptr_t, SystemCode> createNewFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  return std::unexpected(static_cast<SystemCode>(errno));
}

bool nameTaken(SystemCode code) {
  return code == EEXIST;
}

bool interrupted(SystemCode code) {
  return code == EINTR;
}

}  // namespace detail

namespace {

std::unexpected<Error> systemFailure(std::string_view op, const std::string& path, int code) {
  return fail(detail::fileError(op, path, static_cast<detail::SystemCode>(code)));
}

}  // namespace

Result<InputFile> InputFile::open(const std::string& path) {
  // Non-blocking, so that a FIFO without a writer cannot hold the open for
  // ever; only a regular file is kept, and it reads the same either way.
  int fd = -1;
  for (;;) {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd >= 0) break;
    if (errno != EINTR) return systemFailure("open", path, errno);
  }
  InputFile file(fd, path);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return systemFailure("open", path, errno);
  if (!S_ISREG(st.st_mode)) return fail("open " + path + ": not a regular file");
  return file;
}

InputFile::InputFile(InputFile&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), path_(std::move(other.path_)) {}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
  if (this != &other) {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
    handle_ = std::exchange(other.handle_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

InputFile::~InputFile() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

Result<size_t> InputFile::read(char* buffer, size_t size) {
  for (;;) {
    const ssize_t n = ::read(static_cast<int>(handle_), buffer, size);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return systemFailure("read", path_, errno);
  }
}

TemporaryFile::TemporaryFile(TemporaryFile&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)),
      path_(std::move(other.path_)),
      renamed_(std::exchange(other.renamed_, true)) {}

TemporaryFile::~TemporaryFile() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
  // The only removal the engine ever makes: its own unfinished temporary file.
  if (!renamed_ && !path_.empty()) ::unlink(path_.c_str());
}

Status TemporaryFile::write(std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(static_cast<int>(handle_), data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return systemFailure("write", path_, errno);
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

Status TemporaryFile::close() {
  if (handle_ < 0) return {};
  const int fd = static_cast<int>(std::exchange(handle_, -1));
  // The descriptor is gone after close even when it reports EINTR.
  if (::close(fd) != 0 && errno != EINTR) return systemFailure("close", path_, errno);
  return {};
}

Status TemporaryFile::renameTo(const std::string& target) {
  if (::rename(path_.c_str(), target.c_str()) != 0) {
    const int code = errno;
    return fail("rename " + path_ + " " + target + ": " +
                systemMessage(static_cast<unsigned long>(code)));
  }
  renamed_ = true;
  return {};
}

}  // namespace dravik::platform
