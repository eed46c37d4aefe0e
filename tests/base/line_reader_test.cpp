#include "base/line_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace dravik {
namespace {

using State = LineReader::State;

// A source that hands out its text in chunks of a fixed size; an empty chunk
// in `pauses` (by read number) stands for a wait that saw nothing.
LineReader::Source chunked(std::string text, size_t chunk, std::vector<size_t> pauses = {}) {
  auto offset = std::make_shared<size_t>(0);
  auto reads = std::make_shared<size_t>(0);
  return [text = std::move(text), chunk, offset, reads, pauses = std::move(pauses)](
             char* buffer, size_t size) -> Result<std::optional<size_t>> {
    const size_t read = (*reads)++;
    if (std::find(pauses.begin(), pauses.end(), read) != pauses.end()) {
      return std::optional<size_t>();
    }
    const size_t n = std::min({chunk, size, text.size() - *offset});
    text.copy(buffer, n, *offset);
    *offset += n;
    return std::optional<size_t>(n);
  };
}

LineReader::Limits limits(size_t initial, size_t maximum) {
  return LineReader::Limits{
      .initial = initial, .maximum = maximum, .what = "test line", .during = ""};
}

// Every line until the end or a failure; the number of calls that said
// "waiting" goes to `waits`.
std::vector<std::string> readAll(LineReader& reader, bool& failed, size_t* waits = nullptr) {
  std::vector<std::string> lines;
  failed = false;
  for (;;) {
    auto next = reader.next();
    if (!next) {
      failed = true;
      return lines;
    }
    if (next->state == State::ended) return lines;
    if (next->state == State::waiting) {
      if (waits != nullptr) ++*waits;
      continue;
    }
    lines.emplace_back(next->line);
  }
}

TEST(LineReader, SplitsAtLineFeedsWhateverTheChunking) {
  for (size_t chunk : {1u, 3u, 7u, 4096u}) {
    LineReader reader(chunked("a\r\n\nb\rc\r\nlast\r", chunk), limits(8, 64));
    bool failed = false;
    EXPECT_EQ(readAll(reader, failed), (std::vector<std::string>{"a", "", "b\rc", "last"}));
    EXPECT_FALSE(failed);
  }
}

TEST(LineReader, LongestLineFitsAndOneMoreFails) {
  const size_t maximum = 64;
  LineReader fits(chunked(std::string(maximum - 1, 'x') + "\nok\n", 5), limits(8, maximum));
  bool failed = false;
  EXPECT_EQ(readAll(fits, failed).size(), 2u);
  EXPECT_FALSE(failed);

  LineReader tooLong(chunked("ok\n" + std::string(maximum, 'x') + "\nnever\n", 5),
                     limits(8, maximum));
  const auto lines = readAll(tooLong, failed);
  EXPECT_TRUE(failed);
  EXPECT_EQ(lines, std::vector<std::string>{"ok"});
  auto again = tooLong.next();
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(), "test line longer than 63 bytes");
  EXPECT_TRUE(again.error().is(ErrorKind::tooLarge));
}

TEST(LineReader, ItsOwnFailuresSayWhatTheyArePartOf) {
  LineReader reader(
      chunked(std::string(20, 'x'), 20),
      LineReader::Limits{
          .initial = 4, .maximum = 16, .what = "request line", .during = "read standard input"});
  bool failed = false;
  readAll(reader, failed);
  ASSERT_TRUE(failed);
  auto next = reader.next();
  ASSERT_FALSE(next);
  EXPECT_EQ(next.error().message(), "read standard input: request line longer than 15 bytes");
}

TEST(LineReader, ReadFailureIsReported) {
  LineReader reader(
      [](char*, size_t) -> Result<std::optional<size_t>> {
        return fail("read standard input: broken");
      },
      limits(8, 64));
  auto next = reader.next();
  ASSERT_FALSE(next);
  EXPECT_EQ(next.error().message(), "read standard input: broken");
}

// A source that may time out hands control back at once, between reads and
// in the middle of a line, and the line comes whole afterwards.
TEST(LineReader, ASourceThatTimesOutYieldsAndLosesNothing) {
  const std::string text = "first line\nsecond, longer line\n";
  // Reads 0, 2 and 5 see nothing in time.
  LineReader reader(chunked(text, 4, {0, 2, 5}), limits(4, 64));
  bool failed = false;
  size_t waits = 0;
  EXPECT_EQ(readAll(reader, failed, &waits),
            (std::vector<std::string>{"first line", "second, longer line"}));
  EXPECT_FALSE(failed);
  // One read per call: every read that did not finish a line was a wait.
  const size_t reads = (text.size() + 3) / 4 + 3 + 1;  // chunks, pauses, the end
  EXPECT_EQ(waits, reads - 2 - 1);
}

}  // namespace
}  // namespace dravik
