// windows.h must come first: bcrypt.h relies on its types.
#include <windows.h>

#include <bcrypt.h>

#include <cstdlib>

#include "platform/crypto.h"

namespace dravik::platform {

void secureRandom(void* buffer, size_t size) {
  if (BCryptGenRandom(nullptr, static_cast<PUCHAR>(buffer), static_cast<ULONG>(size),
                      BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0) {
    std::abort();  // no safe identifier can be made without the system generator
  }
}

}  // namespace dravik::platform
