#pragma once

// How this process sees the placeholders of cloud sync clients (OneDrive and
// the like) on Windows. Exposed, they show as what they are: reparse points
// with a cloud tag, data marked offline or recalled on access. Disguised, a
// file whose data is elsewhere looks like an ordinary file, with its full
// size, and reading a folder of them makes the client fetch them. Windows
// picks one per program unless the program asks.

#include <cstdint>

namespace dravik::platform {

enum class PlaceholderView : uint8_t {
  exposed,      // placeholders show as placeholders from now on
  unavailable,  // the system has no such choice (Linux, Wine, Windows before 10 1803)
  refused,      // the system answered with an error
};

// Asks for exposed placeholders for the whole process. Call once at start,
// before any thread lists a folder.
PlaceholderView exposePlaceholders();

#ifdef _WIN32
// exposePlaceholders through ntdll's RtlSetProcessPlaceholderCompatibilityMode
// as given: it takes the mode and answers the mode before, or a negative
// error. Null when ntdll has none.
using SetPlaceholderMode = char (*)(char mode);
PlaceholderView exposePlaceholdersWith(SetPlaceholderMode setMode);
#endif

}  // namespace dravik::platform
