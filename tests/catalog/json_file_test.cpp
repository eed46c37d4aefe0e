#include "catalog/json_file.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include "platform/file_io.h"
#include "support/temp_dir.h"

namespace dravik {
namespace {

namespace fs = std::filesystem;

// Names of the files in `dir` that look like our temporary files.
std::vector<std::string> leftovers(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(".dravik-")) names.push_back(name);
  }
  return names;
}

Status writeText(JsonWriter& out, const std::string& text) {
  out.beginObject();
  out.key("v");
  out.string(text);
  out.endObject();
  return {};
}

TEST(WriteJsonAtomically, WritesCompactJsonIntoNewFolders) {
  test::TempDir root;
  const fs::path dir = root / "a" / "b" / "catalogue";
  ASSERT_TRUE(writeJsonAtomically(dir.string(), "state.json",
                                  [](JsonWriter& out) { return writeText(out, "<x> & y"); }));
  EXPECT_EQ(test::readFile(dir / "state.json"), "{\"v\":\"\\u003cx\\u003e \\u0026 y\"}\n");
  EXPECT_TRUE(leftovers(dir).empty());
#ifndef _WIN32
  EXPECT_EQ(fs::status(dir).permissions() & fs::perms::all, fs::perms::owner_all);
#endif

  // A second write replaces the file.
  ASSERT_TRUE(writeJsonAtomically(dir.string(), "state.json",
                                  [](JsonWriter& out) { return writeText(out, "new"); }));
  EXPECT_EQ(test::readFile(dir / "state.json"), "{\"v\":\"new\"}\n");
  EXPECT_TRUE(leftovers(dir).empty());
}

// Everything an open file gives from where it stands.
std::string readAll(platform::InputFile& file) {
  std::string out;
  char buffer[65536];
  for (;;) {
    const Result<size_t> n = file.read(buffer, sizeof buffer);
    if (!n || *n == 0) return out;
    out.append(buffer, *n);
  }
}

TEST(WriteJsonAtomically, ReadersNeverSeeAPartFile) {
  test::TempDir dir;
  const fs::path target = dir / "state.json";
  // Values large enough that writing them in place would be seen half done.
  const auto content = [](char fill) { return "{\"v\":\"" + std::string(1 << 20, fill) + "\"}\n"; };
  test::writeFile(target, content('o'));

  // A reader that opens the file while the write is under way keeps reading
  // the old file to its end, whatever the write does meanwhile. Windows does
  // not replace a file that is open: there the write fails and the old file stays.
  std::optional<platform::InputFile> during;
  const Status written = writeJsonAtomically(dir.str(), "state.json", [&](JsonWriter& out) {
    auto opened = platform::InputFile::open(target.string());
    EXPECT_TRUE(opened) << opened.error().message();
    if (opened) during.emplace(std::move(*opened));
    return writeText(out, std::string(1 << 20, 'a'));
  });
  ASSERT_TRUE(during.has_value());
  EXPECT_TRUE(readAll(*during) == content('o'));
#ifndef _WIN32
  EXPECT_TRUE(written) << written.error().message();
#endif
  EXPECT_TRUE(test::readFile(target) == content(written ? 'a' : 'o'));
  EXPECT_TRUE(leftovers(dir.path()).empty());
  during.reset();
  ASSERT_TRUE(writeJsonAtomically(dir.str(), "state.json", [](JsonWriter& out) {
    return writeText(out, std::string(1 << 20, 'a'));
  }));

  // Readers that come and go while writes follow one another see one whole
  // value each time.
  std::atomic<bool> writing = true;
  std::atomic<int> reads = 0;
  std::atomic<int> parts = 0;
  std::thread reader([&] {
    while (writing || reads == 0) {
      {
        auto file = platform::InputFile::open(target.string());
        const std::string seen = file ? readAll(*file) : std::string();
        if (seen != content('a') && seen != content('b')) ++parts;
        ++reads;
      }
      // Closed for a moment, so that Windows lets a replacement through.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  int replaced = 0;
  for (int round = 0; round < 40; ++round) {
    const char fill = round % 2 == 0 ? 'b' : 'a';
    const Status status = writeJsonAtomically(dir.str(), "state.json", [&](JsonWriter& out) {
      return writeText(out, std::string(1 << 20, fill));
    });
    if (status) ++replaced;
  }
  writing = false;
  reader.join();
  EXPECT_GT(reads, 0);
  EXPECT_EQ(parts, 0);
#ifndef _WIN32
  EXPECT_EQ(replaced, 40);
#endif
  EXPECT_GT(replaced, 0);
  EXPECT_TRUE(leftovers(dir.path()).empty());
}

TEST(WriteJsonAtomically, FailuresLeaveTheOldFileAndNoTemporaryFile) {
  test::TempDir dir;
  test::writeFile(dir / "state.json", "old\n");

  const Status unencodable = writeJsonAtomically(dir.str(), "state.json", [](JsonWriter& out) {
    out.beginObject();
    return Status(fail("json: unsupported value"));
  });
  ASSERT_FALSE(unencodable.has_value());
  EXPECT_EQ(unencodable.error().message(), "json: unsupported value");
  EXPECT_EQ(test::readFile(dir / "state.json"), "old\n");
  EXPECT_TRUE(leftovers(dir.path()).empty());

  // A rename onto a folder that holds something fails on every platform.
  test::writeFile(dir / "busy.json" / "inside", "x");
  const Status renamed = writeJsonAtomically(dir.str(), "busy.json",
                                             [](JsonWriter& out) { return writeText(out, "v"); });
  ASSERT_FALSE(renamed.has_value());
  EXPECT_TRUE(renamed.error().message().starts_with("rename ")) << renamed.error().message();
  EXPECT_TRUE(fs::is_directory(dir / "busy.json"));
  EXPECT_TRUE(leftovers(dir.path()).empty());

  // A folder that cannot be made: a file stands where a parent should be.
  const Status noFolder = writeJsonAtomically((dir / "state.json" / "sub").string(), "x.json",
                                              [](JsonWriter& out) { return writeText(out, "v"); });
  EXPECT_FALSE(noFolder.has_value());
  EXPECT_EQ(test::readFile(dir / "state.json"), "old\n");
}

}  // namespace
}  // namespace dravik
