#pragma once

// The client's command line, read with CLI11 into options, or into the text
// of --help and --version.

#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "base/error.h"
#include "client/idle_filter.h"
#include "client/selection.h"

namespace dravik::client {

// Exit statuses, as --help lists them.
inline constexpr int exitDone = 0;
inline constexpr int exitFailure = 1;
inline constexpr int exitUsage = 2;
inline constexpr int exitInterrupted = 130;

// What the command line asks for.
struct ClientOptions {
  std::string folder;  // empty: the home folder
  bool list = false;   // only list: never ask, never move
  bool json = false;   // the engine's scan answer unchanged
  // The --select values as given, and the choice they make, checked already.
  std::vector<std::string> select;
  Choice choice;
  // --older: only the items idle at least this long.
  std::optional<IdleTime> older;
  bool yes = false;  // move the selection without asking
  int depth = 1;     // levels of the size tree in the summary
  bool noColor = false;
  // The line prompt rather than the full-screen list, on a terminal too.
  bool noInteractive = false;
  bool apparentSize = false;  // sizes as `du --apparent-size` shows them
  // Folders the scan never enters, as typed.
  std::vector<std::string> exclude;
  // The lasting keep list instead of a scan: places to keep, places no longer
  // kept (as typed), and whether to list it.
  std::vector<std::string> keep;
  std::vector<std::string> unkeep;
  bool kept = false;

  bool managesKeepList() const { return kept || !keep.empty() || !unkeep.empty(); }
};

// Text to print as it is and leave with status 0: the help or the version.
struct PrintAndExit {
  std::string text;
};

// Reads the arguments (without the program's name). A failure carries the
// message for a usage error (status 2), found before anything is scanned.
Result<std::variant<ClientOptions, PrintAndExit>> parseCommandLine(
    std::span<const std::string> args);

}  // namespace dravik::client
