#include <time.h>

#include "platform/clock.h"

namespace dravik::platform {

int64_t localUtcOffset(int64_t unixSeconds) {
  const time_t t = static_cast<time_t>(unixSeconds);
  struct tm local {};
  if (localtime_r(&t, &local) == nullptr) return 0;
  return local.tm_gmtoff;
}

}  // namespace dravik::platform
