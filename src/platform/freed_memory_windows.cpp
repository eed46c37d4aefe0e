#include "platform/freed_memory.h"

#include <malloc.h>

namespace dravik::platform {

void returnFreedMemory() {
  _heapmin();
}

}  // namespace dravik::platform
