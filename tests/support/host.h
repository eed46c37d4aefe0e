#pragma once

// What a test needs to know of the host it runs on.

namespace dravik::test {

// The Windows build runs under Wine rather than on Windows.
bool runningUnderWine();

}  // namespace dravik::test
