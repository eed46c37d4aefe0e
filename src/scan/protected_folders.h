#pragma once

// The folders no project may ever be, whichever stack names it:
// one stray build file (a CMake cache in Downloads, a "*.csproj" or a
// "package.json" in the home folder) must never offer a person's own folders.

#include <string>
#include <string_view>

namespace dravik {

class ProtectedFolders {
 public:
  // Protects nothing but private places.
  ProtectedFolders() = default;
  // `home` is the user's home folder.
  explicit ProtectedFolders(std::string home);

  // Whether `path` can be no project, so that nothing in it is its artefact
  // and no build tree below belongs to it: the home folder or a folder above
  // it, one of the standard folders of the home (protectedRoots, in any letter
  // case), or a folder in a private place. The scan folder itself is never an artefact,
  // since artefacts are subfolders of a project, and one that holds a known
  // location is never offered either (the walk checks both).
  bool refusesProject(std::string_view path) const;

  // Whether `path` may not be offered as a cache by its tag alone: a folder
  // that can be no project, or one in the person's own folders of the home
  // (Desktop, Documents, Downloads, Pictures, Videos, Music, Public, OneDrive,
  // in any letter case), where a tag may be the person's own way of keeping a
  // folder out of backups. Programs keep their tagged caches in the folders
  // made for them (.cache, AppData and the like).
  bool refusesTaggedCache(std::string_view path) const;

 private:
  std::string home_;
};

}  // namespace dravik
