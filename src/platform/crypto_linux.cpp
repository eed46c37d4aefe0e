#include <errno.h>
#include <sys/random.h>

#include <cstdlib>

#include "platform/crypto.h"

namespace dravik::platform {

void secureRandom(void* buffer, size_t size) {
  auto* out = static_cast<unsigned char*>(buffer);
  while (size > 0) {
    const ssize_t n = getrandom(out, size, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      std::abort();  // no safe identifier can be made without the kernel's generator
    }
    out += n;
    size -= static_cast<size_t>(n);
  }
}

}  // namespace dravik::platform
