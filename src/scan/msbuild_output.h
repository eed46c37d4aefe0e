#pragma once

// MSBuild's C++ output folders ("x64/Debug", "Release"): their names are the
// build's platform and configuration, which anyone may give a folder, so a
// name proves nothing. MSBuild's file tracker keeps, in every intermediate
// folder it builds into, a "<project>.tlog" folder of tracking logs holding
// "<project>.lastbuildstate"; that is the proof.

#include <optional>
#include <string_view>

#include "platform/directory.h"
#include "scan/build_tree.h"

namespace dravik {

// How a catalogue names the tracking-log folders (ProjectStack::buildTreeFolders).
inline constexpr std::string_view msbuildLogFolders = "*.tlog";

// The proof, when the folder open as `dir` and listed as `listing` is an
// output folder of MSBuild's: its subfolder `logs` (a "*.tlog"), listed as a
// folder and no link, directly holds a regular "*.lastbuildstate" file, and
// every other file at its top
// is a build output. It never names a source folder, so such a folder is
// offered only as part of a project above it.
std::optional<BuildTreeProof> proveMSBuildOutput(std::string_view logs,
                                                 const platform::Directory& dir,
                                                 const platform::Listing& listing);

}  // namespace dravik
