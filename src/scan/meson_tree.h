#pragma once

// Meson build trees. Like CMake, Meson sets up a build tree in whatever folder
// it is given, one that already holds files included, and writes its own
// folders there even when the configure fails. A folder is taken for one only
// when Meson's record of it names that very folder and sources elsewhere, and
// nothing at its top is anything but what Meson and the build write.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/directory.h"
#include "scan/build_tree.h"

namespace dravik {

// The folder of Meson's private state, which marks its build trees.
inline constexpr std::string_view mesonPrivateFolder = "meson-private";
// The most of Meson's record of a build tree that is read; it holds a few
// paths and the names of its introspection files (a kilobyte).
inline constexpr int64_t maxMesonInfoBytes = int64_t{64} * 1024;

// The proof, when the folder at `path`, open as `dir` and listed as `listing`,
// is a Meson build tree: it holds "meson-private" and "meson-info" as folders,
// "meson-info/meson-info.json" (the record Meson writes for IDEs, read through
// `dir` without following a link) names it as the build folder and a source
// folder outside it, and every other file at its top is a build output or
// the ".gitignore" and ".hgignore" Meson writes.
std::optional<BuildTreeProof> proveMesonTree(const platform::Directory& dir,
                                             const std::string& path,
                                             const platform::Listing& listing);

}  // namespace dravik
