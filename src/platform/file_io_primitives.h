#pragma once

// The thin per-platform steps under the shared file I/O of file_io.cpp; each
// platform file implements them with its own system calls.

#include <expected>
#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/handle.h"

namespace dravik::platform::detail {

// A system error number: errno on POSIX, GetLastError() on Windows.
using SystemCode = unsigned long;

// "<op> <path>: <system message>", kind notFound when the code says the path
// does not exist. The platform layer names the path in every file error.
Error fileError(std::string_view op, const std::string& path, SystemCode code);

bool isFolder(const std::string& path);
// The folder that lexically holds `path`; `path` itself at a root, empty when
// it has no folder part.
std::string parentFolder(const std::string& path);
// Creates one folder, owner-only where the platform honours permissions.
std::expected<void, SystemCode> makeFolder(const std::string& path);

// Creates `path` for writing, failing when any file of that name exists.
std::expected<OwnedHandle, SystemCode> createNewFile(const std::string& path);
// The same, the file readable and writable by its owner alone.
std::expected<OwnedHandle, SystemCode> createOwnerOnlyFile(const std::string& path);
// Lets every user read the open file, whatever the umask left: POSIX mode
// 0644. Windows files take the access of their folder, as every new file does.
std::expected<void, SystemCode> makeReadableByAll(NativeHandle file);
// Writes all of `data` to the open file.
std::expected<void, SystemCode> writeAll(NativeHandle file, std::string_view data);
// The creation may be tried again under another name (the name was taken) or
// the same one (a signal interrupted it).
bool nameTaken(SystemCode code);
bool interrupted(SystemCode code);

}  // namespace dravik::platform::detail
