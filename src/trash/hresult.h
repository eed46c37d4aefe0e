#pragma once

// COM results as this program's errors, in words where Windows has them.

#include <cstdint>
#include <string_view>

#include "base/error.h"

namespace dravik {

// The outcome of a COM call as a Status. Only the low 32 bits of `result`
// count, read as a signed HRESULT: success codes (S_OK, S_FALSE, ...) give no
// error; a failure reads "<action> failed (HRESULT 0x80070005)", followed by
// what the code means where the system has words for it
// (": access is denied").
Status hresult(std::string_view action, uint64_t result);

}  // namespace dravik
