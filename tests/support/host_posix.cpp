#include "support/host.h"

namespace dravik::test {

bool runningUnderWine() {
  return false;
}

}  // namespace dravik::test
