#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

// Where a path enters an error message: the file functions that are given a
// path (file_io, fs, held_path) name it in their errors ("open <path>: <cause>",
// pathError). Directory, which the walk drives by names relative to open
// handles, names none: its caller, which knows the path to show, adds it.
// Nobody adds a path to an error that already holds it.
namespace dravik::platform {

// The system's own text for an error number (errno on POSIX, GetLastError()
// on Windows), written as this program writes errors: lower-case first word,
// no final full stop.
std::string systemMessage(unsigned long code);

// What a COM or shell result code (an HRESULT) means in the system's own
// words, written as this program writes errors; empty where the system has
// none for it (and everywhere but Windows).
std::string resultCodeMessage(uint32_t code);

// "<path>: <system message>", a path too long to read cut to a readable length
// (paths::shortened); kind notFound when the code says that the path, or a
// folder on the way to it, does not exist.
Error pathError(std::string_view path, unsigned long code);

}  // namespace dravik::platform
