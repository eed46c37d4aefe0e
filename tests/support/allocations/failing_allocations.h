#pragma once

// Exhausted memory on demand: the test executable replaces the global
// operator new, which fails with std::bad_alloc on every thread while a
// FailingAllocations object says so. Nothing changes while none exists.

#include <cstdint>

namespace dravik::test {

class FailingAllocations {
 public:
  enum class Mode : uint8_t {
    once,    // one allocation fails, the next ones succeed again
    always,  // that allocation and every one after it fail
  };
  // After `successes` more allocations, the next fails as `mode` says.
  explicit FailingAllocations(uint64_t successes = 0, Mode mode = Mode::always);
  ~FailingAllocations();  // allocations succeed again
  FailingAllocations(const FailingAllocations&) = delete;
  FailingAllocations& operator=(const FailingAllocations&) = delete;

  // How many allocations were asked for, and how many failed, since the last
  // object was made.
  static uint64_t allocations();
  static uint64_t failures();
  // Allocations succeed again before the object goes.
  static void stop();
};

}  // namespace dravik::test
