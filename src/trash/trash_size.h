#pragma once

// How much the Trash that a clean would move items into already holds.

#include <cstdint>
#include <optional>
#include <string>

namespace dravik {

// The disk bytes that emptying the Trash where items of the scan folder
// `folder` go would give back: on Linux the home Trash `homeTrash` when it is
// on the folder's file system, else that volume's own Trash; on Windows the
// Recycle Bin of the folder's drive. Nothing when it cannot be told.
std::optional<int64_t> trashBytes(const std::string& folder, const std::string& homeTrash);

}  // namespace dravik
