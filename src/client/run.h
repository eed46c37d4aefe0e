#pragma once

#include <span>
#include <string>

namespace dravik::client {

// Runs the client with the arguments of its command line (without the
// program's name); returns the exit status.
int runClient(std::span<const std::string> args);

}  // namespace dravik::client
