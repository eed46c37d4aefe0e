#include <unistd.h>

#include "ntfs/elevation.h"

namespace dravik::ntfs {

bool processElevated() {
  return ::geteuid() == 0;
}

}  // namespace dravik::ntfs
