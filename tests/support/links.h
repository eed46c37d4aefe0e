#pragma once

// Symbolic links and junctions made for a test and removed with it.

#include <filesystem>
#include <string>
#include <vector>

namespace dravik::test {

// Links made for one test and removed when it ends: only the links, never
// what they point at, so that removing the temp folder cannot reach through
// them.
class Links {
 public:
  Links() = default;
  ~Links();
  Links(const Links&) = delete;
  Links& operator=(const Links&) = delete;

  // The symbolic link `link` to `target` (as written, so a relative target
  // stays relative). Returns an empty text or the failure.
  std::string symlink(const std::filesystem::path& target, const std::filesystem::path& link,
                      bool directory);
  // A directory junction (Windows only). Returns an empty text or the failure.
  std::string junction(const std::filesystem::path& target, const std::filesystem::path& link);

 private:
  std::vector<std::filesystem::path> made_;
};

// Whether a symbolic link to a file shows as a link here (Wine shows it as the
// file itself).
bool fileLinksVisible();

}  // namespace dravik::test
