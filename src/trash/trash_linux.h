#pragma once

// The freedesktop Trash mover of trash/trash.h, with a moment a test can use.

#include <functional>
#include <string>

#include "base/error.h"
#include "plan/clean_plan.h"

namespace dravik {

// Called once the item is checked, its Trash open and its record written,
// right before the rename that takes whatever the name holds; lets a test
// change the tree at that very moment. Unset in the engine.
using BeforeRename = std::function<void()>;

// moveToTrash of trash/trash.h, calling `beforeRename` before each rename.
Status moveToTrash(const ReviewedTarget& target, const std::string& homeTrash,
                   const BeforeRename& beforeRename);

}  // namespace dravik
