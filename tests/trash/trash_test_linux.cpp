// The Linux mover against a real freedesktop Trash inside a temp tree.
#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "trash/trash.h"

namespace dravik {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::TempDir;
using test::writeFile;

struct ChildOutcome {
  std::string result;  // "moved" or the mover's message
  std::string standardError;
};

// Called in the forked child, where no test assertion can report back, so a failed open or write
// just ends the function and the parent sees the gap when it compares the text.
void writeAll(const fs::path& file, const std::string& text) {
  const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return;
  // write() may accept fewer bytes than asked, so the loop resumes at `done`: if 10 of 25 bytes go
  // out first, the next call offers the remaining 15.
  for (size_t done = 0; done < text.size();) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  close(fd);
}

// GLib reads HOME and XDG_DATA_HOME once per process, so each move runs in a
// fork that has not used GLib yet, with both pointing into the temp tree and
// its standard error caught in a file.
ChildOutcome trashInChild(const TempDir& root, const std::string& path) {
  // All paths are built before the fork, so parent and child agree on where the result and the
  // error text lie.
  const fs::path home = root / "home";
  const fs::path data = root / "data";
  const fs::path resultFile = root / "result.txt";
  const fs::path errorFile = root / "stderr.txt";
  const pid_t pid = fork();
  if (pid == 0) {
    const int err = open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Exit code 3 fails the parent's exit status check, so a child that could not capture its
    // standard error never passes for a quiet one.
    if (err < 0 || dup2(err, STDERR_FILENO) < 0) _exit(3);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    std::string result;
    // These two calls are what make GLib read and cache the folders, so they must come after both
    // setenv calls. If GLib had been used before the fork, the cached folders would differ and the
    // move is skipped.
    if (home != g_get_home_dir() || data != g_get_user_data_dir()) {
      // Never let a test reach the real Trash.
      result = "GLib already read another home or data folder";
    } else {
      const Status status = moveToTrash(path);
      result = status ? "moved" : status.error().message();
    }
    writeAll(resultFile, result);
    // _exit ends the child without unwinding the stack or running exit handlers, so the copied
    // `root` is not destroyed here and output buffered before the fork is not printed twice.
    _exit(0);
  }
  int status = 0;
  EXPECT_GT(pid, 0);
  // Waiting comes before reading, since the two files are complete only once the child has ended.
  EXPECT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  return {readFile(resultFile), readFile(errorFile)};
}

bool isPresent(const fs::path& path) {
  // lstat looks at the link itself, so a symbolic link whose target is gone still counts as
  // present.
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

std::vector<std::string> trashedNames(const TempDir& root) {
  std::vector<std::string> names;
  std::error_code ignored;
  // With an error code passed in, a missing or unreadable folder yields an empty range instead of
  // an exception, so a Trash that was never created lists no names.
  for (const auto& entry : fs::directory_iterator(root / "data/Trash/files", ignored)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

TEST(TrashLinuxTest, ItemsMoveIntoTheTrashWithTheirOrigin) {
  struct Case {
    std::string name;
    std::function<void(const fs::path& project)> make;
    std::string item;  // relative to the project folder
    std::function<void(const fs::path& trashed, const fs::path& project)> check;
  };
  const std::vector<Case> cases = {
      {"file", [](const fs::path& p) { writeFile(p / "notes.txt", "keep me"); }, "notes.txt",
       [](const fs::path& trashed, const fs::path&) { EXPECT_EQ(readFile(trashed), "keep me"); }},
      {"folder",
       [](const fs::path& p) {
         writeFile(p / "build/out/a.o", "object");
         writeFile(p / "build/log.txt", "log");
       },
       "build",
       [](const fs::path& trashed, const fs::path&) {
         EXPECT_EQ(readFile(trashed / "out/a.o"), "object");
         EXPECT_EQ(readFile(trashed / "log.txt"), "log");
       }},
      {"link: the link goes, its target stays",
       [](const fs::path& p) {
         writeFile(p / "target/data.bin", "precious");
         fs::create_directory_symlink(p / "target", p / "shortcut");
       },
       "shortcut",
       [](const fs::path& trashed, const fs::path& project) {
         EXPECT_TRUE(fs::is_symlink(trashed));
         EXPECT_EQ(readFile(project / "target/data.bin"), "precious");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new tree for each case starts with an empty Trash, so no earlier item can force the
    // trashed one to take another name.
    const TempDir root;
    const fs::path project = root / "home/project";
    c.make(project);
    const fs::path item = project / c.item;

    const ChildOutcome outcome = trashInChild(root, item.string());

    EXPECT_EQ(outcome.result, "moved");
    EXPECT_EQ(outcome.standardError, "");
    EXPECT_FALSE(isPresent(item));
    // Works because each item is a single name directly inside the project folder; "build" lands
    // at data/Trash/files/build.
    const fs::path trashed = root / "data/Trash/files" / c.item;
    // Fatal, because the case's check would otherwise read an item that is not there; it ends the
    // whole test, later cases included.
    ASSERT_TRUE(isPresent(trashed));
    c.check(trashed, project);
    const std::string info = readFile(root / "data/Trash/info" / (c.item + ".trashinfo"));
    // The surrounding newlines demand a whole line with the absolute original path. Trash info
    // files percent-encode special characters, so the plain comparison needs paths without any.
    EXPECT_NE(info.find("\nPath=" + item.string() + "\n"), std::string::npos) << info;
  }
}

TEST(TrashLinuxTest, WhatCannotBeTrashedStaysWhereItIs) {
  struct Case {
    std::string name;
    std::function<void(const TempDir& root)> prepare;
    std::string path;  // relative to the temp tree; may hold a NUL
    std::string messageStart;
  };
  // The NUL case passes its length because a literal alone would stop at the NUL: 12 characters,
  // the NUL and 10 more make 23. Cut short, it would name the existing folder home/project.
  const std::vector<Case> cases = {
      {"missing path", [](const TempDir&) {}, "home/project/missing", "move to Trash: "},
      {"no Trash folder can be made",
       [](const TempDir& root) { writeFile(root / "data", "a file where the data folder goes"); },
       "home/project/notes.txt", "move to Trash: "},
      {"NUL inside the path", [](const TempDir&) {}, std::string("home/project\0/notes.txt", 23),
       "invalid argument"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TempDir root;
    writeFile(root / "home/project/notes.txt", "keep me");
    c.prepare(root);

    const ChildOutcome outcome = trashInChild(root, root.str() + "/" + c.path);

    // Only the start is compared, as the rest of the message may vary; substr also copes with a
    // result shorter than the expected start.
    EXPECT_EQ(outcome.result.substr(0, c.messageStart.size()), c.messageStart) << outcome.result;
    EXPECT_EQ(outcome.standardError, "");
    EXPECT_EQ(readFile(root / "home/project/notes.txt"), "keep me");
    EXPECT_TRUE(trashedNames(root).empty());
  }
}

}  // namespace
}  // namespace dravik
