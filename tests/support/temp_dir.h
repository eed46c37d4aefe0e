#pragma once

// Temporary folders and files for tests, removed with everything in them.

#include <filesystem>
#include <string>

namespace dravik::test {

// A fresh folder under the system temp folder, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The path as the engine writes it (UTF-8, native separators).
  std::string str() const { return path_.string(); }
  std::filesystem::path operator/(const std::filesystem::path& child) const {
    return path_ / child;
  }

 private:
  std::filesystem::path path_;
};

// Creates the parent folders and writes `content` to `file`.
void writeFile(const std::filesystem::path& file, const std::string& content);
std::string readFile(const std::filesystem::path& file);

// The same with every name of an absolute path taken as it is written: on
// Windows through "\\?\" paths, which Win32 does not rewrite, so that a
// name may end in a dot or a space ("out." beside "out"). Empty on success,
// else what failed.
std::string makeFoldersAsNamed(const std::filesystem::path& folder);
std::string writeFileAsNamed(const std::filesystem::path& file, const std::string& content);

// Removes `path` and everything below it, links themselves and never what
// they lead to. On Windows every name is reached from its open parent folder,
// so names that Win32 paths cannot address go too.
void removeTree(const std::filesystem::path& path);

}  // namespace dravik::test
