#pragma once

#include <span>
#include <string_view>

namespace dravik {

// Runs the `serve` command line; returns the process exit status.
int runServe(std::span<const std::string_view> args);

}  // namespace dravik
