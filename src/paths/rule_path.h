#pragma once

// A catalogue rule's path as the catalogue writes it, before it is resolved
// against the user's folders (paths/user_paths.h) into an absolute target.

#include <string>

namespace dravik {

// One path of a catalogue rule: a named root and a portable relative path
// beneath it.
struct RulePath {
  std::string root;
  std::string path;
  bool detectOnly = false;  // recognised and measured, never marked safe to clean

  bool operator==(const RulePath&) const = default;
};

}  // namespace dravik
