#pragma once

namespace dravik::test {

// The Windows build runs under Wine rather than on Windows.
bool runningUnderWine();

}  // namespace dravik::test
