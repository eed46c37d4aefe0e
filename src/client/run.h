#pragma once

// One session of the terminal client, from the command line to its exit
// status.

#include <span>
#include <string>

namespace dravik::client {

// Runs the client with the arguments of its command line (without the
// program's name); returns the exit status.
int runClient(std::span<const std::string> args);

}  // namespace dravik::client
