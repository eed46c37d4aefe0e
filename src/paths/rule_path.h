#pragma once

#include <string>

namespace dravik {

// One path of a catalogue rule: a named root and a portable relative path
// beneath it.
struct rulePath {
  std::string Root;
  std::string Path;
  bool DetectOnly = false;  // recognised and measured, never marked safe to clean

  bool operator==(const rulePath&) const = default;
};

}  // namespace dravik
