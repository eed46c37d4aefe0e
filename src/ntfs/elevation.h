#pragma once

// Whether this process may open a volume for raw reads.

namespace dravik::ntfs {

// Windows: the process token is elevated. POSIX: it runs as root.
bool processElevated();

}  // namespace dravik::ntfs
