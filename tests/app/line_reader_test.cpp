#include "app/line_reader.h"

#include <gtest/gtest.h>

namespace dravik {
namespace {

// A source that hands out its text in chunks of a fixed size.
LineReader::Source chunked(std::string text, size_t chunk) {
  auto offset = std::make_shared<size_t>(0);
  return [text = std::move(text), chunk, offset](char* buffer, size_t size) -> Result<size_t> {
    const size_t n = std::min({chunk, size, text.size() - *offset});
    text.copy(buffer, n, *offset);
    *offset += n;
    return n;
  };
}

std::vector<std::string> readAll(LineReader& reader, bool& failed) {
  std::vector<std::string> lines;
  failed = false;
  for (;;) {
    auto line = reader.next();
    if (!line) {
      failed = true;
      return lines;
    }
    if (!*line) return lines;
    lines.emplace_back(**line);
  }
}

TEST(LineReader, SplitsAtLineFeedsWhateverTheChunking) {
  for (size_t chunk : {1u, 3u, 7u, 4096u}) {
    LineReader reader(chunked("a\r\n\nb\rc\r\nlast\r", chunk), 8, 64);
    bool failed = false;
    EXPECT_EQ(readAll(reader, failed), (std::vector<std::string>{"a", "", "b\rc", "last"}));
    EXPECT_FALSE(failed);
  }
}

TEST(LineReader, LongestLineFitsAndOneMoreFails) {
  const size_t maximum = 64;
  LineReader fits(chunked(std::string(maximum - 1, 'x') + "\nok\n", 5), 8, maximum);
  bool failed = false;
  EXPECT_EQ(readAll(fits, failed).size(), 2u);
  EXPECT_FALSE(failed);

  LineReader tooLong(chunked("ok\n" + std::string(maximum, 'x') + "\nnever\n", 5), 8, maximum);
  const auto lines = readAll(tooLong, failed);
  EXPECT_TRUE(failed);
  EXPECT_EQ(lines, std::vector<std::string>{"ok"});
}

TEST(LineReader, ReadFailureIsReported) {
  LineReader reader(
      [](char*, size_t) -> Result<size_t> { return fail("read standard input: broken"); });
  auto line = reader.next();
  ASSERT_FALSE(line);
  EXPECT_EQ(line.error().message(), "read standard input: broken");
}

}  // namespace
}  // namespace dravik
