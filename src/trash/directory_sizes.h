#pragma once

// The freedesktop Trash's size cache, "directorysizes" in the Trash folder:
// one line per folder in files/, "<disk bytes> <record time> <name>", the
// record time the modification time of the folder's ".trashinfo" in seconds
// since 1970 and the name percent-encoded as a record's path is. Kept apart
// from the system calls so that it can be checked on every host.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace dravik {

inline constexpr std::string_view directorySizesName = "directorysizes";
// The largest cache read; a larger one is left alone and not used.
inline constexpr int64_t directorySizesLimit = int64_t{16} * 1024 * 1024;

struct DirectorySize {
  int64_t bytes = 0;       // what the folder and everything in it take on the disk
  int64_t recordTime = 0;  // its record's modification time, seconds since 1970

  bool operator==(const DirectorySize&) const = default;
};

// Name in files/ -> its line. A line that does not read as one is left out;
// of two lines for one name the last counts.
std::map<std::string, DirectorySize> parseDirectorySizes(std::string_view text);

// The whole cache text of `sizes`, a line each.
std::string directorySizesText(const std::map<std::string, DirectorySize>& sizes);

// `text` with every "%" and two hexadecimal digits read as that byte;
// nothing when a "%" is not followed by two, or a byte decodes to "/" or NUL.
std::optional<std::string> percentDecodeName(std::string_view text);

}  // namespace dravik
