#include "base/byte_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace dravik {
namespace {

// A stream of `size` bytes (endless when negative) that counts what it hands out.
struct CountingStream {
  int64_t size;
  int64_t served = 0;
  Result<size_t> read(char* buffer, size_t want) {
    int64_t n = static_cast<int64_t>(want);
    if (size >= 0) n = std::min(n, size - served);
    std::memset(buffer, 'x', static_cast<size_t>(n));
    served += n;
    return static_cast<size_t>(n);
  }
};

TEST(ReadBounded, StopsOneByteAfterTheLimit) {
  struct Case {
    int64_t streamSize;
    int64_t limit;
    bool accepted;
  };
  const Case cases[] = {
      {4096, 4096, true}, {4097, 4096, false}, {0, 4096, true},          {-1, 4096, false},
      {-1, 0, false},     {0, 0, true},        {200'000, 200'000, true}, {-1, 200'000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.streamSize << " bytes, limit " << c.limit);
    CountingStream stream{c.streamSize};
    const auto data =
        readBounded([&](char* buffer, size_t size) { return stream.read(buffer, size); }, c.limit);
    EXPECT_LE(stream.served, c.limit + 1);
    if (c.accepted) {
      ASSERT_TRUE(data.has_value());
      EXPECT_EQ(static_cast<int64_t>(data->size()), c.streamSize);
    } else {
      ASSERT_FALSE(data.has_value());
      EXPECT_EQ(data.error().message(), "response exceeds its size limit");
      EXPECT_TRUE(data.error().is(ErrorKind::tooLarge));
    }
  }
}

TEST(ReadBounded, PassesReadFailuresOn) {
  int calls = 0;
  const auto data = readBounded(
      [&](char* buffer, size_t) -> Result<size_t> {
        if (++calls > 1) return fail("connection reset");
        buffer[0] = 'a';
        return 1;
      },
      100);
  ASSERT_FALSE(data.has_value());
  EXPECT_EQ(data.error().message(), "connection reset");
}

}  // namespace
}  // namespace dravik
