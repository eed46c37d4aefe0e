#pragma once

// A freedesktop Trash known by its layout, wherever it lies: a desktop session
// with another XDG_DATA_HOME keeps its Trash where this engine's environment
// does not point, and what lies in it must never be offered again.

#include <optional>
#include <string>

#include "platform/directory.h"

namespace dravik {

// Whether the folder open as `dir` and listed as `listing` is laid out as a
// Trash: "files" beside "info", where "info" holds "*.trashinfo" records. An
// "info" that cannot be read counts as holding them: a Trash mistaken for an
// ordinary folder would offer what the user already threw away.
bool hasTrashLayout(const platform::Directory& dir, const platform::Listing& listing);

// The nearest folder above `path` (absolute, links resolved) laid out as a
// Trash, for a scan that starts inside one and so never lists it.
std::optional<std::string> enclosingTrash(const std::string& path);

}  // namespace dravik
