#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace dravik::platform {

// The system's own text for an error number (errno on POSIX, GetLastError()
// on Windows), written as this program writes errors: lower-case first word,
// no final full stop.
std::string systemMessage(unsigned long code);

// "<path>: <system message>"; kind notFound when the code says that the path,
// or a folder on the way to it, does not exist.
Error pathError(std::string_view path, unsigned long code);

}  // namespace dravik::platform
