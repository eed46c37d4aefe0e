#pragma once

// Standard Base64, as the catalogue's signed envelope and the key files hold
// bytes in text.

#include <string>
#include <string_view>

#include "base/error.h"

namespace dravik {

// Standard Base64 with padding. Line breaks inside the text are skipped.
Result<std::string> base64Decode(std::string_view text);
std::string base64Encode(std::string_view bytes);

}  // namespace dravik
