#include "support/allocations/failing_allocations.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace dravik::test {
namespace {

std::atomic<bool> armed{false};
std::atomic<bool> failAll{false};
std::atomic<int64_t> successesLeft{0};
std::atomic<uint64_t> asked{0};
std::atomic<uint64_t> failed{0};

bool failNow() {
  if (!armed.load(std::memory_order_acquire)) return false;
  asked.fetch_add(1);
  const int64_t left = successesLeft.fetch_sub(1);
  if (left > 0) return false;
  // In Mode::once only the allocation that took the count to zero fails.
  if (left < 0 && !failAll.load()) return false;
  failed.fetch_add(1);
  return true;
}

}  // namespace

FailingAllocations::FailingAllocations(uint64_t successes, Mode mode) {
  asked.store(0);
  failed.store(0);
  failAll.store(mode == Mode::always);
  successesLeft.store(static_cast<int64_t>(successes));
  armed.store(true, std::memory_order_release);
}

FailingAllocations::~FailingAllocations() {
  stop();
}

uint64_t FailingAllocations::allocations() {
  return asked.load();
}

uint64_t FailingAllocations::failures() {
  return failed.load();
}

void FailingAllocations::stop() {
  armed.store(false, std::memory_order_release);
}

}  // namespace dravik::test

// Replaces the global allocation functions of the test executable. Every
// form is replaced, not only the one the others call by default: a sanitizer
// supplies each form itself, and memory taken from its no-throw or array form
// must not come back through this free.
// The standard library declares these with its own reserved parameter names.
void* operator new(std::size_t size) {
  if (dravik::test::failNow()) throw std::bad_alloc();
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void* operator new[](std::size_t size) {
  return operator new(size);
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (dravik::test::failNow()) return nullptr;
  return std::malloc(size == 0 ? 1 : size);
}

void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}

void operator delete(void* block) noexcept {
  std::free(block);
}

void operator delete(void* block, std::size_t) noexcept {
  std::free(block);
}

void operator delete(void* block, const std::nothrow_t&) noexcept {
  std::free(block);
}

void operator delete[](void* block) noexcept {
  std::free(block);
}

void operator delete[](void* block, std::size_t) noexcept {
  std::free(block);
}

void operator delete[](void* block, const std::nothrow_t&) noexcept {
  std::free(block);
}
