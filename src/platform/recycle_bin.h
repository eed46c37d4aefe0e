#pragma once

// The Windows Recycle Bin as a whole, as the shell counts it.

#include <cstdint>
#include <optional>
#include <string>

namespace dravik::platform {

// The bytes that the Recycle Bin of the drive holding `path` holds, as the
// shell reports them; nothing when it cannot say, and always nothing where
// there is no Recycle Bin (POSIX).
std::optional<int64_t> recycleBinBytes(const std::string& path);

}  // namespace dravik::platform
