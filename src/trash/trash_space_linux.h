#pragma once

// What a freedesktop Trash holds on the disk, and its size cache
// ("directorysizes") kept up to date by the mover.

#include <cstdint>
#include <optional>
#include <string>

#include "base/error.h"

namespace dravik {

// What `name` in the folder open as `folder` takes on the disk with
// everything in it, each file once, as `du -B1` counts; nothing when a part of
// it cannot be read or lies deeper than the count goes.
std::optional<int64_t> diskUsage(int folder, const std::string& name);

// Writes the cache line of the folder `entry` just moved into files/ (open as
// `files`) of the Trash open as `trash`, its time read from its record open as
// `record`, and drops the lines of names that files/ no longer holds. The
// cache is replaced whole by a rename; on a failure it stays as it was.
Status recordDirectorySize(int trash, int files, const std::string& entry, int record);

// What emptying the Trash open as `trash` gives back on the disk: everything
// in files/ and info/. A folder in files/ counts as its cache line says when
// the line's time is its record's; any other is counted anew. Nothing when a
// part cannot be read.
std::optional<int64_t> trashContentBytes(int trash);

}  // namespace dravik
