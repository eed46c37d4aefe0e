#include "catalog/atomic_write.h"

#include <gtest/gtest.h>

#include <filesystem>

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

TEST(WriteJSONAtomically, WritesCompactJsonIntoNewFolders) {
  test::TempDir root;
  const fs::path dir = root / "a" / "b" / "catalogue";
  ASSERT_TRUE(writeJSONAtomically(dir.string(), "state.json",
                                  [](JsonWriter& out) { return writeText(out, "<x> & y"); }));
  EXPECT_EQ(test::readFile(dir / "state.json"), "{\"v\":\"\\u003cx\\u003e \\u0026 y\"}\n");
  EXPECT_TRUE(leftovers(dir).empty());
#ifndef _WIN32
  EXPECT_EQ(fs::status(dir).permissions() & fs::perms::all, fs::perms::owner_all);
#endif

  // A second write replaces the file.
  ASSERT_TRUE(writeJSONAtomically(dir.string(), "state.json",
                                  [](JsonWriter& out) { return writeText(out, "new"); }));
  EXPECT_EQ(test::readFile(dir / "state.json"), "{\"v\":\"new\"}\n");
  EXPECT_TRUE(leftovers(dir).empty());
}

TEST(WriteJSONAtomically, ReadersNeverSeeAPartFile) {
  test::TempDir dir;
  test::writeFile(dir / "state.json", "old\n");
  bool checked = false;
  ASSERT_TRUE(writeJSONAtomically(dir.str(), "state.json", [&](JsonWriter& out) {
    // While the value is being written the target is still the old file.
    EXPECT_EQ(test::readFile(dir / "state.json"), "old\n");
    EXPECT_EQ(leftovers(dir.path()).size(), 1u);
    checked = true;
    return writeText(out, std::string(100000, 'z'));
  }));
  EXPECT_TRUE(checked);
  EXPECT_EQ(test::readFile(dir / "state.json").size(), 100000u + 9);
}

TEST(WriteJSONAtomically, FailuresLeaveTheOldFileAndNoTemporaryFile) {
  test::TempDir dir;
  test::writeFile(dir / "state.json", "old\n");

  const Status unencodable = writeJSONAtomically(dir.str(), "state.json", [](JsonWriter& out) {
    out.beginObject();
    return Status(fail("json: unsupported value"));
  });
  ASSERT_FALSE(unencodable.has_value());
  EXPECT_EQ(unencodable.error().message(), "json: unsupported value");
  EXPECT_EQ(test::readFile(dir / "state.json"), "old\n");
  EXPECT_TRUE(leftovers(dir.path()).empty());

  // A rename onto a folder that holds something fails on every platform.
  test::writeFile(dir / "busy.json" / "inside", "x");
  const Status renamed = writeJSONAtomically(dir.str(), "busy.json",
                                             [](JsonWriter& out) { return writeText(out, "v"); });
  ASSERT_FALSE(renamed.has_value());
  EXPECT_TRUE(renamed.error().message().starts_with("rename ")) << renamed.error().message();
  EXPECT_TRUE(fs::is_directory(dir / "busy.json"));
  EXPECT_TRUE(leftovers(dir.path()).empty());

  // A folder that cannot be made: a file stands where a parent should be.
  const Status noFolder = writeJSONAtomically((dir / "state.json" / "sub").string(), "x.json",
                                              [](JsonWriter& out) { return writeText(out, "v"); });
  EXPECT_FALSE(noFolder.has_value());
  EXPECT_EQ(test::readFile(dir / "state.json"), "old\n");
}

}  // namespace
}  // namespace dravik
