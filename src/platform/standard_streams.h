#pragma once

// The process's standard input, output and error: bytes in and out for the
// engine's lines, and text for a person, which a Windows console is given as
// UTF-16 so that it shows whatever the code page. A stream that was closed
// at start reads as ended and takes writes as the null device does
// (prepareProcess, platform/process.h).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/error.h"

namespace dravik::platform {

// Numbered as POSIX numbers their descriptors.
enum class StandardStream : uint8_t { input = 0, output = 1, error = 2 };

// Reads up to `size` bytes of standard input: 0 when the input ended, nothing
// when none came within `timeout`. Windows waits until input comes: there the
// system itself ends a waiting process that is asked to end.
Result<std::optional<size_t>> readStandardInput(char* buffer, size_t size,
                                                std::chrono::milliseconds timeout);

// Write all of `data` as it is; false when the stream is gone.
bool writeStandardOutput(std::string_view data);
bool writeStandardError(std::string_view data);

// Writes UTF-8 text to standard output or error: on a Windows console as
// UTF-16 text, so it shows right whatever the code page; as bytes elsewhere.
// False when the stream is gone.
bool writeText(StandardStream stream, std::string_view text);

}  // namespace dravik::platform
