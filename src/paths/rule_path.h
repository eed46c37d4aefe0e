#pragma once

// A catalogue rule's path as the catalogue writes it, before it is resolved
// against the user's folders (paths/user_paths.h) into an absolute target.

#include <string>
#include <vector>

namespace dravik {

// An environment variable of a tool that moves its store: while it is set,
// its value with `path` below it is where the tool keeps what the rule path
// names.
struct RuleVariable {
  std::string name;
  std::string path;  // "/" separated below the variable's folder; empty: the folder itself

  bool operator==(const RuleVariable&) const = default;
};

// One path of a catalogue rule: a named root and a portable relative path
// beneath it. The path may hold one "*" within a name (a pattern), matched
// against the folder's listing.
struct RulePath {
  std::string root;
  std::string path;
  bool detectOnly = false;  // recognised and measured, never marked safe to clean
  // In order: the first one that is set replaces `root` and `path`.
  std::vector<RuleVariable> variables{};

  bool operator==(const RulePath&) const = default;
};

}  // namespace dravik
