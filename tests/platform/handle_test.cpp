#include "platform/handle.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace dravik::platform {
namespace {

// A fresh handle of the kind OwnedHandle closes.
NativeHandle openOne() {
#ifdef _WIN32
  return CreateEventW(nullptr, TRUE, FALSE, nullptr);
#else
  return ::open("/dev/null", O_RDONLY | O_CLOEXEC);
#endif
}

bool isOpen(NativeHandle handle) {
#ifdef _WIN32
  DWORD flags = 0;
  return GetHandleInformation(handle, &flags) != 0;
#else
  return fcntl(handle, F_GETFD) != -1;
#endif
}

TEST(OwnedHandle, ClosesWhatItHoldsExactlyOnce) {
  NativeHandle raw{};
  {
    const OwnedHandle owner(openOne());
    ASSERT_TRUE(owner.valid());
    raw = owner.get();
    EXPECT_TRUE(isOpen(raw));
  }
  EXPECT_FALSE(isOpen(raw));

  // A move hands the handle on; the emptied source closes nothing when it goes.
  OwnedHandle target;
  {
    OwnedHandle source(openOne());
    raw = source.get();
    target = std::move(source);
    // The moved-from state is what this row checks.
    EXPECT_FALSE(source.valid());  // NOLINT(bugprone-use-after-move)
  }
  EXPECT_TRUE(isOpen(raw));
  OwnedHandle moved(std::move(target));
  EXPECT_FALSE(target.valid());  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(moved.get(), raw);

  // Assigning over an owner closes what it held before.
  moved = OwnedHandle(openOne());
  EXPECT_FALSE(isOpen(raw));
  raw = moved.get();
  OwnedHandle& same = moved;
  moved = std::move(same);
  EXPECT_TRUE(isOpen(raw));

  // release gives the handle up open; reset and close shut it.
  const NativeHandle released = moved.release();
  EXPECT_FALSE(moved.valid());
  EXPECT_TRUE(isOpen(released));
  moved.reset(released);
  moved.reset();
  EXPECT_FALSE(isOpen(released));
  moved.reset(openOne());
  raw = moved.get();
  EXPECT_TRUE(moved.close().has_value());
  EXPECT_FALSE(moved.valid());
  EXPECT_FALSE(isOpen(raw));
  EXPECT_TRUE(moved.close().has_value());  // an empty owner closes nothing
}

TEST(OwnedHandle, TakesEveryNoHandleValueAsEmpty) {
#ifdef _WIN32
  EXPECT_FALSE(OwnedHandle(INVALID_HANDLE_VALUE).valid());
  EXPECT_FALSE(OwnedHandle(nullptr).valid());
#else
  EXPECT_FALSE(OwnedHandle(-1).valid());
#endif
  EXPECT_FALSE(OwnedHandle().valid());
}

#ifndef _WIN32
TEST(OwnedHandle, CloseReportsTheSystemsFailure) {
  // A descriptor number far above any this process has open.
  OwnedHandle bogus(1 << 20);
  const auto closed = bogus.close();
  ASSERT_FALSE(closed.has_value());
  EXPECT_EQ(closed.error(), static_cast<unsigned long>(EBADF));
  EXPECT_FALSE(bogus.valid());
}
#endif

}  // namespace
}  // namespace dravik::platform
