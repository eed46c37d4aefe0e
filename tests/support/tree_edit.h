#pragma once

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

}  // namespace dravik::test
