#pragma once

// CMake build trees as a configure leaves them, for the tests of build-tree
// projects.

#include <filesystem>
#include <string>

namespace dravik::test {

// A cache as CMake writes it into the build tree `build` of the sources in
// `source`: its header, a few entries of each kind, the two folders named as
// CMake writes them ("/" on every platform).
std::string cmakeCache(const std::filesystem::path& build, const std::filesystem::path& source);

// Writes what a configure leaves in `build` for the sources in `source`: the
// cache, "CMakeFiles" with a file in it, "Makefile" and "cmake_install.cmake".
void writeCMakeTree(const std::filesystem::path& build, const std::filesystem::path& source);

}  // namespace dravik::test
