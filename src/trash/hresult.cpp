#include "trash/hresult.h"

#include <string>

#include "base/hex.h"
#include "platform/system_error.h"

namespace dravik {

Status hresult(std::string_view action, uint64_t result) {
  const auto code = static_cast<uint32_t>(result);
  if (static_cast<int32_t>(code) >= 0) return {};
  std::string text = std::string(action) + " failed (HRESULT 0x";
  appendHex(text, code, 8);
  text += ")";
  if (const std::string words = platform::resultCodeMessage(code); !words.empty()) {
    text += ": " + words;
  }
  return fail(text);
}

}  // namespace dravik
