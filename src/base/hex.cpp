#include "base/hex.h"

namespace dravik {

void appendHex(std::string& out, uint64_t value, int digits, HexCase letters) {
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
    out += hexDigit(static_cast<unsigned>(value >> shift), letters);
  }
}

std::string hexEncode(std::span<const unsigned char> bytes, HexCase letters) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const unsigned char byte : bytes) appendHex(out, byte, 2, letters);
  return out;
}

void appendPercentEscape(std::string& out, unsigned char byte) {
  out += '%';
  appendHex(out, byte, 2, HexCase::upper);
}

}  // namespace dravik
