#include "scan/protected_folders.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "base/lexical_path.h"
#include "base/unicode.h"
#include "paths/path_rules.h"

namespace dravik {
namespace {

// `path` relative to `base`, with "/" and in lower case, when it lies inside.
std::optional<std::string> keyBelow(std::string_view base, std::string_view path) {
  if (base.empty()) return std::nullopt;
  const std::optional<std::string> relative = paths::relativeInside(base, path);
  if (!relative) return std::nullopt;
  return toLower(paths::toSlash(*relative));
}

// The standard folders of the home that hold the person's own files.
constexpr std::array<std::string_view, 8> personalFolders = {
    "desktop", "documents", "downloads", "pictures", "videos", "music", "public", "onedrive",
};

}  // namespace

ProtectedFolders::ProtectedFolders(std::string home) : home_(std::move(home)) {}

bool ProtectedFolders::refusesProject(std::string_view path) const {
  if (!home_.empty() && containsPath(path, home_)) return true;
  // The walk lists no private folder, but a scan may start inside one.
  if (const std::optional<std::string> key = keyBelow(home_, path)) {
    return protectedRoots().contains(*key) || isPrivate(*key);
  }
  return isPrivate(path);
}

bool ProtectedFolders::refusesTaggedCache(std::string_view path) const {
  if (refusesProject(path)) return true;
  const std::optional<std::string> key = keyBelow(home_, path);
  if (!key) return false;
  const std::string_view first = std::string_view(*key).substr(0, key->find('/'));
  return std::find(personalFolders.begin(), personalFolders.end(), first) != personalFolders.end();
}

}  // namespace dravik
