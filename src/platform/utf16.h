#pragma once

// UTF-8 and UTF-16, converted at the Windows system calls.

#include <string>
#include <string_view>

namespace dravik::platform {

// UTF-8 to UTF-16; invalid bytes become U+FFFD.
std::wstring toWide(std::string_view text);
// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string fromWide(std::wstring_view text);
// The same, appended to `out`.
void appendFromWide(std::string& out, std::wstring_view text);

}  // namespace dravik::platform
