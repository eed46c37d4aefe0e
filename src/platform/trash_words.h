#pragma once

// How a person empties the Trash and puts items back on this system, in
// words for a sentence about the place trashPlace() names.

#include <string_view>

namespace dravik::platform {

// How it is emptied, to follow "once the Trash is emptied": "in your file
// manager, or with trash-empty".
std::string_view howToEmptyTrash();
// What puts moved items back, to begin a clause: "your file manager or
// trash-restore".
std::string_view whatRestoresFromTrash();

}  // namespace dravik::platform
