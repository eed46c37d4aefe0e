#pragma once

// Memory the program has freed but the C runtime still holds (small blocks
// freed between others stay with it): handed back to the system where the
// runtime can do so, so that a step that frees one large structure while it
// builds another peaks at about one of them.

namespace dravik::platform {

// Gives the system back the whole pages of freed memory the runtime holds.
void returnFreedMemory();

}  // namespace dravik::platform
