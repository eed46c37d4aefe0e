#pragma once

// The cancellation that every request carries: the interrupt sets it, long
// work polls it.

#include <atomic>

#include "base/error.h"

namespace dravik {

// The cancellation of one request. The interrupt handler cancels it from another
// thread; the walk and network calls poll it. It counts how often it was
// cancelled, so that a second interrupt can mean more than the first.
class Context {
 public:
  void cancel() { cancels_.fetch_add(1, std::memory_order_relaxed); }
  bool done() const { return cancels() > 0; }
  unsigned cancels() const { return cancels_.load(std::memory_order_relaxed); }
  Error err() const { return Error("context canceled", ErrorKind::canceled); }

 private:
  std::atomic<unsigned> cancels_{0};
};

}  // namespace dravik
