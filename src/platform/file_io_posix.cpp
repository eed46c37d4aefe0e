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

std::expected<OwnedHandle, SystemCode> createNewFile(const std::string& path) {
  // O_CREAT honours the umask, which can only take bits away from 0600.
  OwnedHandle file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (file.valid()) return file;
  return std::unexpected(static_cast<SystemCode>(errno));
}

std::expected<OwnedHandle, SystemCode> createOwnerOnlyFile(const std::string& path) {
  // Every new file is its owner's alone here already.
  return createNewFile(path);
}

std::expected<void, SystemCode> makeReadableByAll(NativeHandle file) {
  if (fchmod(file, 0644) == 0) return {};
  return std::unexpected(static_cast<SystemCode>(errno));
}

std::expected<void, SystemCode> writeAll(NativeHandle file, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(file, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(static_cast<SystemCode>(errno));
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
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
  OwnedHandle fd;
  for (;;) {
    fd.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.valid()) break;
    if (errno != EINTR) return systemFailure("open", path, errno);
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return systemFailure("open", path, errno);
  if (!S_ISREG(st.st_mode)) return fail("open " + path + ": not a regular file");
  return InputFile(std::move(fd), path);
}

Result<size_t> InputFile::read(char* buffer, size_t size) {
  for (;;) {
    const ssize_t n = ::read(handle_.get(), buffer, size);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return systemFailure("read", path_, errno);
  }
}

TemporaryFile::~TemporaryFile() {
  handle_.reset();
  // The only removal the engine ever makes: its own unfinished temporary file.
  if (!renamed_ && !path_.empty()) ::unlink(path_.c_str());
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
