// ntfs-size, driven as a person drives it, over a hand-built image.
#include <gtest/gtest.h>

#include "ntfs/volume_builder.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace dravik::test {
namespace {

using ntfs::RecordWriter;
using ntfs::reference;
using ntfs::VolumeBuilder;

std::string toolExecutable() {
  std::string path = engineExecutable();
  const size_t name = path.rfind("dravik-core");
  return path.replace(name, std::string_view("dravik-core").size(), "ntfs-size");
}

RunResult tool(const std::vector<std::string>& args) {
  ChildProcess::Options options;
  options.args = args;
  return runProcess(toolExecutable(), options, "");
}

// Folders "projects" and "projects/app", a file of 40,000 bytes in app with
// a second name in the root, and a small one in projects.
std::string writeImage(const TempDir& dir) {
  VolumeBuilder volume;
  constexpr uint64_t root = reference(5, 5);
  volume.folder(16, root, u"projects");
  volume.folder(17, reference(16, 1), u"app");
  volume.put(18, RecordWriter()
                     .standardInformation(0x20)
                     .fileName(reference(17, 1), u"bundle.js")
                     .fileName(root, u"bundle-copy.js")
                     .nonResidentData({0, 79, {{800, 80}}, 40960, 40000, 40000, std::nullopt, 0}));
  volume.file(19, reference(16, 1), u"notes.md", "twelve bytes");
  const std::string image = (dir / "volume.img").string();
  writeFile(image, std::string(volume.image().begin(), volume.image().end()));
  return image;
}

TEST(NtfsSize, PrintsTheSizeRecordOfAVolumeOrOneFolder) {
  TempDir dir;
  const std::string image = writeImage(dir);
  const RunResult whole = tool({image});
  ASSERT_EQ(whole.status, 0) << whole.err;
  EXPECT_NE(whole.out.find("\"files\":2,\"folders\":3,\"names\":3,\"links\":0,\"scannedBytes\":"
                           "40012,\"diskBytes\":40960,"),
            std::string::npos)
      << whole.out;
  EXPECT_EQ(whole.out.back(), '\n');
  EXPECT_EQ(whole.out.find('\n'), whole.out.size() - 1) << "one line";

  const RunResult folder = tool({"--threads", "3", "--folder", "projects/APP", image});
  ASSERT_EQ(folder.status, 0) << folder.err;
#ifdef _WIN32
  const std::string path = "\\\\projects\\\\app";
#else
  const std::string path = "/projects/app";
#endif
  EXPECT_NE(folder.out.find("{\"root\":{\"name\":\"app\",\"path\":\"" + path +
                            "\",\"category\":\"other\",\"bytes\":40000,\"diskBytes\":40960,"
                            "\"sharedBytes\":40000,"),
            std::string::npos)
      << folder.out;
  EXPECT_NE(folder.out.find("\"files\":1,\"folders\":1,\"names\":1,"), std::string::npos)
      << folder.out;
  EXPECT_EQ(folder.out.find("notes.md"), std::string::npos);
}

TEST(NtfsSize, FailsWithAReasonAndUsage) {
  TempDir dir;
  const std::string image = writeImage(dir);
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string error;
  };
  const Case cases[] = {
      {{"--folder", "elsewhere", image}, 1, "ntfs-size: no folder elsewhere on " + image + "\n"},
      {{(dir / "notes.txt").string()}, 1, "ntfs-size: "},
      {{}, 2, "usage: ntfs-size [--threads N] [--folder PATH] IMAGE-OR-VOLUME\n"},
      {{"--threads", "0", image}, 2, "usage: "},
      {{image, image}, 2, "usage: "},
  };
  writeFile(dir / "notes.txt", "not a volume");
  for (const Case& c : cases) {
    const RunResult run = tool(c.args);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_TRUE(run.err.starts_with(c.error)) << run.err;
    EXPECT_EQ(run.out, "");
  }
}

}  // namespace
}  // namespace dravik::test
