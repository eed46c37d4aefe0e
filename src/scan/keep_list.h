#pragma once

// The places a person chose to keep: a scan measures them as usual but never
// offers an item that would move anything inside one. The list lives in the
// engine's state folder and outlasts the process.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/error.h"
#include "base/lexical_path.h"

namespace dravik {

// The file that holds the list, in the state folder, and its largest size:
// a list that would not fit is refused before it is written, so a written
// list can always be read back.
inline constexpr std::string_view keepFileName = "keep.json";
inline constexpr int64_t keepFileSizeLimit = int64_t{4} * 1024 * 1024;

class KeepList {
 public:
  explicit KeepList(paths::PathStyle style = paths::nativeStyle) : style_(style) {}

  // The kept paths, lexically cleaned, sorted in byte order.
  std::vector<std::string> paths() const;
  size_t size() const { return byKey_.size(); }

  // Adds or drops a path, lexically cleaned; false when the list already
  // was so. Paths whose keys are equal are one place.
  bool add(std::string_view path);
  bool drop(std::string_view path);

  // `path` is a kept place or lies inside one: one look-up for each folder
  // on its way up, whatever the length of the list.
  bool covers(std::string_view path) const;
  // A kept place lies strictly inside `path`, so moving `path` would move it.
  bool holdsKept(std::string_view path) const;

 private:
  struct KeyHash {
    using is_transparent = void;
    size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
  };

  paths::PathStyle style_;
  std::map<std::string, std::string, std::less<>> byKey_;  // path key -> path
  std::unordered_set<std::string, KeyHash, std::equal_to<>> keys_;
};

// The list in `stateFolder`; an empty list when there is no file yet. A file
// that cannot be read or decoded fails, so that nothing kept is ever offered.
Result<KeepList> readKeepList(const std::string& stateFolder);

// Replaces the file in `stateFolder` with `list`, atomically; refuses a list
// too long to be read back.
Status writeKeepList(const std::string& stateFolder, const KeepList& list);

}  // namespace dravik
