#pragma once

#include <atomic>

#include "base/error.h"

namespace dravik {

// The cancellation of one request. The interrupt handler cancels it from another
// thread; the walk and network calls poll it.
class Context {
 public:
  void cancel() { canceled_.store(true, std::memory_order_relaxed); }
  bool done() const { return canceled_.load(std::memory_order_relaxed); }
  Error err() const { return Error("context canceled", ErrorKind::canceled); }

 private:
  std::atomic<bool> canceled_{false};
};

}  // namespace dravik
