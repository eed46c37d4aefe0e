#pragma once

#include <string>

#include "base/error.h"

namespace dravik {

// Moves one file or folder, named by its absolute path, to the Windows Recycle
// Bin (on Linux, the user's freedesktop Trash). No error means it was moved and
// no longer exists at its place. It never deletes: what cannot be moved stays.
Status moveToTrash(const std::string& path);

}  // namespace dravik
