#include <windows.h>
#include <winternl.h>

#include <filesystem>

#include "platform/file_io.h"
#include "platform/file_io_primitives.h"
#include "platform/native_api_windows.h"
#include "platform/system_error.h"
#include "platform/utf16.h"

namespace dravik::platform {

namespace detail {

Error fileError(std::string_view op, const std::string& path, SystemCode code) {
  const bool missing = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
  return Error(std::string(op) + " " + path + ": " + systemMessage(code),
               missing ? ErrorKind::notFound : ErrorKind::other);
}

bool isFolder(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(toWide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::string parentFolder(const std::string& path) {
  return fromWide(std::filesystem::path(toWide(path)).parent_path().native());
}

std::expected<void, SystemCode> makeFolder(const std::string& path) {
  if (CreateDirectoryW(toWide(path).c_str(), nullptr)) return {};
  return std::unexpected(GetLastError());
}

std::expected<intptr_t, SystemCode> createNewFile(const std::string& path) {
  const HANDLE h = CreateFileW(toWide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                               CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h != INVALID_HANDLE_VALUE) return reinterpret_cast<intptr_t>(h);
  return std::unexpected(GetLastError());
}

bool nameTaken(SystemCode code) {
  return code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS;
}

bool interrupted(SystemCode) {
  return false;
}

}  // namespace detail

namespace {

std::unexpected<Error> systemFailure(std::string_view op, const std::string& path, DWORD code) {
  return fail(detail::fileError(op, path, code));
}

HANDLE asHandle(intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);
}

}  // namespace

Result<InputFile> InputFile::open(const std::string& path) {
  const HANDLE h = CreateFileW(toWide(path).c_str(), GENERIC_READ,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return systemFailure("open", path, GetLastError());
  InputFile file(reinterpret_cast<intptr_t>(h), path);
  // Only a file on disk: a pipe or a device could block the reader or never end.
  if (GetFileType(h) != FILE_TYPE_DISK) return fail("open " + path + ": not a regular file");
  return file;
}

InputFile::InputFile(InputFile&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), path_(std::move(other.path_)) {}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
  if (this != &other) {
    if (handle_ != -1) CloseHandle(asHandle(handle_));
    handle_ = std::exchange(other.handle_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

InputFile::~InputFile() {
  if (handle_ != -1) CloseHandle(asHandle(handle_));
}

Result<size_t> InputFile::read(char* buffer, size_t size) {
  DWORD n = 0;
  const DWORD want = detail::transferSize(size);
  if (!ReadFile(asHandle(handle_), buffer, want, &n, nullptr)) {
    const DWORD code = GetLastError();
    if (code == ERROR_HANDLE_EOF || code == ERROR_BROKEN_PIPE) return 0;
    return systemFailure("read", path_, code);
  }
  return static_cast<size_t>(n);
}

TemporaryFile::TemporaryFile(TemporaryFile&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)),
      path_(std::move(other.path_)),
      renamed_(std::exchange(other.renamed_, true)) {}

TemporaryFile::~TemporaryFile() {
  if (handle_ != -1) CloseHandle(asHandle(handle_));
  // The only removal the engine ever makes: its own unfinished temporary file.
  if (!renamed_ && !path_.empty()) DeleteFileW(toWide(path_).c_str());
}

Status TemporaryFile::write(std::string_view data) {
  while (!data.empty()) {
    DWORD n = 0;
    const DWORD want = detail::transferSize(data.size());
    if (!WriteFile(asHandle(handle_), data.data(), want, &n, nullptr)) {
      return systemFailure("write", path_, GetLastError());
    }
    data.remove_prefix(n);
  }
  return {};
}

Status TemporaryFile::close() {
  if (handle_ == -1) return {};
  if (!CloseHandle(asHandle(std::exchange(handle_, -1)))) {
    return systemFailure("close", path_, GetLastError());
  }
  return {};
}

Status TemporaryFile::renameTo(const std::string& target) {
  // std::filesystem::rename of MinGW does not replace an existing file.
  if (!MoveFileExW(toWide(path_).c_str(), toWide(target).c_str(), MOVEFILE_REPLACE_EXISTING)) {
    return fail("rename " + path_ + " " + target + ": " + systemMessage(GetLastError()));
  }
  renamed_ = true;
  return {};
}

}  // namespace dravik::platform
