#pragma once

// Little-endian fields of the on-disk structures. Callers check the bounds
// before reading; these only assemble the bytes.

#include <cstdint>
#include <cstring>
#include <span>

namespace dravik::ntfs {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the fields are copied as they lie on the disk");

using Bytes = std::span<const uint8_t>;

inline uint16_t le16(const uint8_t* at) {
  return static_cast<uint16_t>(at[0] | (at[1] << 8));
}
inline uint32_t le32(const uint8_t* at) {
  uint32_t value = 0;
  std::memcpy(&value, at, sizeof value);
  return value;
}
inline uint64_t le64(const uint8_t* at) {
  uint64_t value = 0;
  std::memcpy(&value, at, sizeof value);
  return value;
}

// The record number of a file reference: its low 48 bits; the high 16 are the
// sequence number of the record's use.
inline constexpr uint64_t recordOf(uint64_t reference) {
  return reference & 0xFFFFFFFFFFFFull;
}
inline constexpr uint16_t sequenceOf(uint64_t reference) {
  return static_cast<uint16_t>(reference >> 48);
}
inline constexpr uint64_t makeReference(uint64_t record, uint16_t sequence) {
  return recordOf(record) | (uint64_t{sequence} << 48);
}

}  // namespace dravik::ntfs
