#include "platform/freed_memory.h"

#include <malloc.h>

namespace dravik::platform {

void returnFreedMemory() {
  // Every arena, free pages inside it included, not only its top.
  malloc_trim(0);
}

}  // namespace dravik::platform
