#pragma once

#include <filesystem>
#include <string>

namespace dravik::test {

// The record Meson writes for IDEs into the build tree `build` of the sources
// in `source`, "meson-info/meson-info.json", as Meson 1.0 writes it.
std::string mesonInfo(const std::filesystem::path& build, const std::filesystem::path& source);

// Writes what "meson setup" leaves in `build` for the sources in `source`:
// its private state, its record, its log, "build.ninja" and the ignore files
// Meson writes into a folder it makes.
void writeMesonTree(const std::filesystem::path& build, const std::filesystem::path& source);

// Writes what MSBuild leaves in a C++ project's intermediate folder `folder`
// for `project`: objects, program database, build log, recipe, and the
// tracking logs in "<project>.tlog" with "<project>.lastbuildstate".
void writeMSBuildOutput(const std::filesystem::path& folder, const std::string& project);

}  // namespace dravik::test
