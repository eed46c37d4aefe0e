#pragma once

#include <filesystem>

namespace dravik::test {

// Puts a symbolic link to the folder `target` at `link`. False when the
// platform cannot make one here (Wine has no links; Windows may refuse them
// without developer mode), so the caller can skip what needs a link.
bool makeFolderLink(const std::filesystem::path& target, const std::filesystem::path& link);

// Moves the modification time of a file or folder on by one second.
void touchLater(const std::filesystem::path& path);
// Gives `path` the modification time of `like`.
void copyModified(const std::filesystem::path& like, const std::filesystem::path& path);

}  // namespace dravik::test
