#include <time.h>

#include "platform/clock.h"

namespace dravik::platform {

int64_t localUtcOffset(int64_t unixSeconds) {
  const __time64_t t = unixSeconds;
  struct tm local {};
  if (_localtime64_s(&local, &t) != 0) return 0;
  // The local wall-clock time read as if it were UTC, minus the instant.
  const __time64_t asUtc = _mkgmtime64(&local);
  if (asUtc == -1) return 0;
  return static_cast<int64_t>(asUtc - t);
}

}  // namespace dravik::platform
