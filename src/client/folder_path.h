#pragma once

#include <string>
#include <string_view>

#include "base/lexical_path.h"

namespace dravik::client {

// The folder a person named, as an absolute cleaned path: a relative one is
// taken from `workingFolder`, and on Windows one that starts at the root of a
// drive ("\Users") from the working folder's drive. Empty stays empty (the
// engine's home folder).
std::string absoluteFolder(std::string_view workingFolder, std::string_view folder,
                           paths::PathStyle style = paths::nativeStyle);

}  // namespace dravik::client
