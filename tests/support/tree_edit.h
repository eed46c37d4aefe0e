#pragma once

#include <filesystem>

namespace dravik::test {

// Moves the modification time of a file or folder on by one second.
void touchLater(const std::filesystem::path& path);
// Gives `path` the modification time of `like`.
void copyModified(const std::filesystem::path& like, const std::filesystem::path& path);

}  // namespace dravik::test
