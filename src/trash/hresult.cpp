#include "trash/hresult.h"

#include <cstdio>
#include <string>

namespace dravik {

Status hresult(std::string_view action, uint64_t result) {
  const auto code = static_cast<uint32_t>(result);
  if (static_cast<int32_t>(code) >= 0) return {};
  // A failure code has its top bit set, so this is always "0x" and 8 digits.
  char hex[16];
  std::snprintf(hex, sizeof hex, "%#08x", static_cast<unsigned>(code));
  return fail(std::string(action) + " failed (HRESULT " + hex + ")");
}

}  // namespace dravik
