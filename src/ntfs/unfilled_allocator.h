#pragma once

// An allocator for the index's large tables of plain records: growing a
// vector with it leaves the new elements unwritten, so that their memory is
// first touched, and its pages faulted in, by the threads that fill them
// rather than by one thread beforehand. Whoever grows the vector writes every
// new element before reading it.

#include <memory>
#include <type_traits>
#include <utility>

namespace dravik::ntfs {

// Its element type and rebinding come from std::allocator and
// std::allocator_traits.
template <class T>
class UnfilledAllocator : public std::allocator<T> {
 public:
  UnfilledAllocator() = default;
  template <class U>
  explicit UnfilledAllocator(const UnfilledAllocator<U>& /*other*/) noexcept {}

  // Plain aggregates only: their objects begin with their storage.
  template <class U>
  void construct(U* /*at*/) noexcept {
    static_assert(std::is_trivially_copyable_v<U> && std::is_trivially_destructible_v<U> &&
                  std::is_aggregate_v<U>);
  }
  template <class U, class... Args>
  void construct(U* at, Args&&... args) {
    ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
  }
};

template <class T, class U>
bool operator==(const UnfilledAllocator<T>& /*a*/, const UnfilledAllocator<U>& /*b*/) noexcept {
  return true;
}

}  // namespace dravik::ntfs
