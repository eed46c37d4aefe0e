#pragma once

#include <string>
#include <utility>
#include <vector>

#include "base/error.h"

namespace dravik::tool {

// The command-line arguments after the program name, as UTF-8.
std::vector<std::string> arguments(int argc, char** argv);

// Creates `path`, which must not exist yet, readable and writable by its owner
// only, and writes `data` into it.
Status writeNewPrivateFile(const std::string& path, const std::string& data);

}  // namespace dravik::tool
