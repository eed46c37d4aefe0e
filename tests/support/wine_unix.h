#pragma once

// The Unix side of Wine, for what the Windows API under Wine cannot make.
// Windows builds only.

#include <filesystem>
#include <string>

namespace dravik::test {

// The Unix name of a Windows path under Wine; empty when there is none.
std::string unixName(const std::filesystem::path& path);

// Runs a shell command on the Unix side of Wine and waits for it; empty when
// it succeeded, else what failed. `statusFile` is a free name for its status.
std::string runUnix(const std::string& command, const std::filesystem::path& statusFile);

}  // namespace dravik::test
