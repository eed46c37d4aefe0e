#pragma once

// The one owner of operating-system handles. Every descriptor or handle the
// platform layer opens is held by an OwnedHandle from the moment it exists, so
// each is closed exactly once whichever way the code leaves; the closes
// themselves live in handle_<platform>.cpp and nowhere else.

#include <expected>
#include <utility>

namespace dravik::platform {

#ifdef _WIN32
// A HANDLE, spelt without windows.h, which no header includes.
using NativeHandle = void*;
#else
// A file descriptor.
using NativeHandle = int;
#endif

// How one kind of handle is closed: the system's error number when the close
// reported a failure, which leaves the handle closed all the same.
using CloseFunction = std::expected<void, unsigned long> (*)(NativeHandle) noexcept;

namespace detail {

// The value an owner holds when it holds nothing.
#ifdef _WIN32
inline constexpr NativeHandle noHandle = nullptr;
#else
inline constexpr NativeHandle noHandle = -1;
#endif

// Every value the system hands out for "no handle" (Windows has two: null and
// INVALID_HANDLE_VALUE) as noHandle.
inline NativeHandle normalized(NativeHandle handle) noexcept {
#ifdef _WIN32
  return handle == reinterpret_cast<NativeHandle>(-1) ? noHandle : handle;
#else
  return handle < 0 ? noHandle : handle;
#endif
}

// close() on POSIX, CloseHandle on Windows.
std::expected<void, unsigned long> closeHandle(NativeHandle handle) noexcept;
#ifdef _WIN32
// FindClose, for the handles FindFirstFileW returns.
std::expected<void, unsigned long> closeFindHandle(NativeHandle handle) noexcept;
#endif

}  // namespace detail

// Owns one handle, or none, and closes it when it goes. Moving passes the
// handle on and leaves the source empty.
template <CloseFunction Close>
class UniqueHandle {
 public:
  UniqueHandle() = default;
  // Takes `handle`, which may be the system's "no handle" value.
  explicit UniqueHandle(NativeHandle handle) noexcept : handle_(detail::normalized(handle)) {}
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  ~UniqueHandle() { reset(); }

  bool valid() const { return handle_ != detail::noHandle; }
  // The handle, still owned here.
  NativeHandle get() const { return handle_; }

  // Gives the handle up without closing it.
  NativeHandle release() noexcept { return std::exchange(handle_, detail::noHandle); }

  // Closes what it holds, if anything, and takes `handle` instead.
  void reset(NativeHandle handle = detail::noHandle) noexcept {
    const NativeHandle old = std::exchange(handle_, detail::normalized(handle));
    if (old != detail::noHandle) (void)Close(old);
  }

  // Closes now, for a caller that must know whether the close succeeded (a
  // written file's last data can fail there). Empty afterwards either way;
  // closing an empty owner succeeds.
  std::expected<void, unsigned long> close() noexcept {
    const NativeHandle old = release();
    if (old == detail::noHandle) return {};
    return Close(old);
  }

 private:
  NativeHandle handle_ = detail::noHandle;
};

// A descriptor (POSIX) or a handle closed by CloseHandle (Windows).
using OwnedHandle = UniqueHandle<detail::closeHandle>;

#ifdef _WIN32
// A search handle from FindFirstFileW.
using OwnedFindHandle = UniqueHandle<detail::closeFindHandle>;
#endif

}  // namespace dravik::platform
