#pragma once

// The move of one re-checked target to the Trash or the Recycle Bin, the only
// way anything leaves its place.

#include <string>

#include "base/error.h"
#include "plan/clean_plan.h"

namespace dravik {

// Moves one re-checked file or folder to the Windows Recycle Bin (on Linux, the
// freedesktop Trash). No error means it was moved and its place no longer
// holds it. It never deletes: what cannot be moved stays. `homeTrash` is the
// user's own Trash folder on Linux, made when missing; the Recycle Bin of
// Windows has no such folder, and there it is empty.
Status moveToTrash(const ReviewedTarget& target, const std::string& homeTrash);

}  // namespace dravik
