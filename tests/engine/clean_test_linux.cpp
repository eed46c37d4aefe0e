// The clean action with the real mover: targets land in a freedesktop Trash
// inside the temp tree, with what is needed to restore them.
#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "engine/engine.h"
#include "paths/user_paths.h"
#include "platform/fs.h"
#include "support/temp_dir.h"
#include "trash/trash.h"

namespace dravik {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::TempDir;
using test::writeFile;

FileInfo remember(const fs::path& path) {
  const auto status = platform::statNoFollow(path.string());
  EXPECT_TRUE(status.has_value()) << path;
  auto info = rememberFile(path.string(), status ? *status : FileInfo{});
  EXPECT_TRUE(info.has_value()) << path;
  return info ? *info : FileInfo{};
}

measuredTarget recorded(const fs::path& path) {
  return {{path.filename().string(), path.string(), 1}, remember(path), true};
}

void writeAll(const fs::path& file, const std::string& text) {
  const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return;
  for (size_t done = 0; done < text.size();) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  close(fd);
}

// GLib reads HOME and XDG_DATA_HOME once per process, so the clean runs in a
// fork that has not used GLib yet, with both pointing into the temp tree. The
// child writes the result as lines: the moved count, then path and message of
// each failure.
std::string cleanInChild(const TempDir& root, Engine& engine, const std::vector<std::string>& ids) {
  const fs::path resultFile = root / "result.txt";
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("HOME", (root / "home").c_str(), 1);
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    std::string text;
    if (root / "data" != g_get_user_data_dir()) {
      // Never let a test reach the real Trash.
      text = "GLib already read another data folder";
    } else {
      const auto result = engine.clean(engine.scanID, ids);
      if (!result) {
        text = "error " + result.error().message();
      } else {
        text = "moved " + std::to_string(result->Moved) + "\n";
        for (const CleanupFailure& failure : result->Failed) {
          text += failure.Path + " | " + failure.Error + "\n";
        }
      }
    }
    writeAll(resultFile, text);
    _exit(0);
  }
  int status = 0;
  EXPECT_GT(pid, 0);
  EXPECT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  return readFile(resultFile);
}

bool present(const fs::path& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

TEST(CleanLinuxTest, CheckedTargetsGoToTheTrashAndChangedOnesStay) {
  const TempDir root;
  const fs::path home = root / "home";
  writeFile(home / "app/build/out.o", "object");
  writeFile(home / "tool/cache.bin", "cache");
  writeFile(home / "web/node_modules/index.js", "module");
  Engine engine;
  engine.scanID = "scan-1";
  engine.scanRoot = home.string();
  engine.scanRootInfo = remember(home);
  engine.targets = {{"app", {recorded(home / "app/build")}},
                    {"tool", {recorded(home / "tool/cache.bin")}},
                    {"web", {recorded(home / "web/node_modules")}}};
  engine.trash = moveToTrash;
  fs::last_write_time(home / "web/node_modules",
                      fs::last_write_time(home / "web/node_modules") + std::chrono::seconds(1));

  const std::string outcome = cleanInChild(root, engine, {"app", "tool", "web"});

  EXPECT_EQ(outcome, "moved 2\n" + (home / "web/node_modules").string() +
                         " | the folder or file changed since the scan\n");
  EXPECT_FALSE(present(home / "app/build"));
  EXPECT_FALSE(present(home / "tool/cache.bin"));
  EXPECT_EQ(readFile(root / "data/Trash/files/build/out.o"), "object");
  EXPECT_EQ(readFile(root / "data/Trash/files/cache.bin"), "cache");
  for (const fs::path& original : {home / "app/build", home / "tool/cache.bin"}) {
    const std::string info =
        readFile(root / "data/Trash/info" / (original.filename().string() + ".trashinfo"));
    EXPECT_NE(info.find("\nPath=" + original.string() + "\n"), std::string::npos) << info;
  }
  EXPECT_EQ(readFile(home / "web/node_modules/index.js"), "module");
  EXPECT_FALSE(present(root / "data/Trash/files/node_modules"));
}

}  // namespace
}  // namespace dravik
