#include <windows.h>
#include <winternl.h>

#include <sddl.h>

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

std::expected<OwnedHandle, SystemCode> createNewFile(const std::string& path) {
  OwnedHandle file(CreateFileW(toWide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                               CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.valid()) return file;
  return std::unexpected(GetLastError());
}

std::expected<void, SystemCode> makeReadableByAll(NativeHandle) {
  return {};
}

std::expected<OwnedHandle, SystemCode> createOwnerOnlyFile(const std::string& path) {
  // A protected access list that grants the file's owner alone full access.
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;FA;;;OW)", SDDL_REVISION_1,
                                                            &descriptor, nullptr)) {
    return std::unexpected(GetLastError());
  }
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
  // Nobody else may open it while it is written.
  OwnedHandle file(CreateFileW(toWide(path).c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
  const DWORD code = GetLastError();
  LocalFree(descriptor);
  if (file.valid()) return file;
  return std::unexpected(code);
}

std::expected<void, SystemCode> writeAll(NativeHandle file, std::string_view data) {
  while (!data.empty()) {
    DWORD n = 0;
    const DWORD want = transferSize(data.size());
    if (!WriteFile(file, data.data(), want, &n, nullptr)) return std::unexpected(GetLastError());
    data.remove_prefix(n);
  }
  return {};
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

}  // namespace

Result<InputFile> InputFile::open(const std::string& path) {
  OwnedHandle file(CreateFileW(toWide(path).c_str(), GENERIC_READ,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return systemFailure("open", path, GetLastError());
  // Only a file on disk: a pipe or a device could block the reader or never end.
  if (GetFileType(file.get()) != FILE_TYPE_DISK)
    return fail("open " + path + ": not a regular file");
  return InputFile(std::move(file), path);
}

Result<size_t> InputFile::read(char* buffer, size_t size) {
  DWORD n = 0;
  const DWORD want = detail::transferSize(size);
  if (!ReadFile(handle_.get(), buffer, want, &n, nullptr)) {
    const DWORD code = GetLastError();
    if (code == ERROR_HANDLE_EOF || code == ERROR_BROKEN_PIPE) return 0;
    return systemFailure("read", path_, code);
  }
  return static_cast<size_t>(n);
}

TemporaryFile::~TemporaryFile() {
  // Closed first: an open file cannot be deleted.
  handle_.reset();
  // The only removal the engine ever makes: its own unfinished temporary file.
  if (!renamed_ && !path_.empty()) DeleteFileW(toWide(path_).c_str());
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
