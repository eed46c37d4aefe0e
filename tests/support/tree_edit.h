#pragma once

// Changes made to a tree while a test runs: times, swapped names, names that
// differ only in case.

#include <filesystem>
#include <string>

namespace dravik::test {

// Moves the modification time of a file or folder on by one second.
void touchLater(const std::filesystem::path& path);
// Gives `path` the modification time of `like`.
void copyModified(const std::filesystem::path& like, const std::filesystem::path& path);
// Swaps the names of two files or folders (at once where the system can);
// empty on success, else what failed.
std::string exchange(const std::filesystem::path& a, const std::filesystem::path& b);

// Makes the folder `folder` beside a sibling whose name differs from it only
// in letter case. Linux folders hold both anyway; Wine's Unix side does too;
// Windows only in a folder made case-sensitive, which needs the Windows
// Subsystem for Linux. Empty on success, else why it could not.
std::string makeCaseTwin(const std::filesystem::path& folder);

}  // namespace dravik::test
