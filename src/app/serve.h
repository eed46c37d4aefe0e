#pragma once

#include <span>
#include <string_view>

namespace dravik {

// Whether the process has memory enough to start; when it has not, writes the
// start-up failure line. Call it first in main: it allocates without throwing.
bool roomToStart();

// Runs the `serve` command line; returns the process exit status.
int runServe(std::span<const std::string_view> args);

}  // namespace dravik
