#pragma once

#include <filesystem>

namespace dravik::test {

// Makes `link` a symbolic link to `target` (a folder link when `folder`).
// False when the system refuses, for example for want of a privilege.
bool makeSymlink(const std::filesystem::path& target, const std::filesystem::path& link,
                 bool folder);

// False where a link to a file shows as the file itself: Wine follows such
// links and reports only links to folders as reparse points.
bool fileLinksAreVisible();

// False where opening a link without following it still follows it (Wine),
// so only the identity given by the listing can tell the difference.
bool linksStayUnfollowedOnOpen();

bool runningUnderWine();

}  // namespace dravik::test
