#pragma once

// Hexadecimal digits: written for identifiers, escapes and percent-encoding,
// read for escapes.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace dravik {

enum class HexCase { lower, upper };

// The digit for the low four bits of `value`: hexDigit(0x2b) => 'b'.
constexpr char hexDigit(unsigned value, HexCase letters = HexCase::lower) {
  constexpr char lowerDigits[] = "0123456789abcdef";
  constexpr char upperDigits[] = "0123456789ABCDEF";
  return (letters == HexCase::lower ? lowerDigits : upperDigits)[value & 0xF];
}

// The value of one digit of either case: hexValue('B') => 11, hexValue('g') => nothing.
constexpr std::optional<unsigned> hexValue(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
  return std::nullopt;
}

// The last `digits` digits of `value`, most significant first:
// appendHex(out, 0x1f, 4) appends "001f".
void appendHex(std::string& out, uint64_t value, int digits, HexCase letters = HexCase::lower);

// Two digits per byte: hexEncode({0xab, 0x01}) => "ab01".
std::string hexEncode(std::span<const unsigned char> bytes, HexCase letters = HexCase::lower);

// One byte as a URL escape: appendPercentEscape(out, ' ') appends "%20".
void appendPercentEscape(std::string& out, unsigned char byte);

}  // namespace dravik
