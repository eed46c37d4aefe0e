#include "scan/msbuild_output.h"

#include <algorithm>

namespace dravik {
namespace {

constexpr std::string_view stateEnding = ".lastbuildstate";

}  // namespace

std::optional<BuildTreeProof> proveMSBuildOutput(std::string_view logs,
                                                 const platform::Directory& dir,
                                                 const platform::Listing& listing) {
  const bool listed = std::any_of(
      listing.entries.begin(), listing.entries.end(), [&](const platform::DirEntry& entry) {
        return entry.type == platform::EntryType::folder && listing.name(entry) == logs;
      });
  if (!listed || !onlyBuildOutputs(dir, listing)) return std::nullopt;
  // Opened through the folder's own handle, never through a link.
  const Result<platform::Directory> folder = dir.openChild(logs);
  if (!folder) return std::nullopt;
  platform::Listing inside;
  if (!folder->list(inside)) return std::nullopt;
  const bool tracked = std::any_of(
      inside.entries.begin(), inside.entries.end(), [&](const platform::DirEntry& entry) {
        const std::string_view name = inside.name(entry);
        return entry.type == platform::EntryType::file && name.size() > stateEnding.size() &&
               name.ends_with(stateEnding);
      });
  if (!tracked) return std::nullopt;
  return BuildTreeProof{};
}

}  // namespace dravik
