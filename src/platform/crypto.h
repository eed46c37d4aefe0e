#pragma once

// The cryptography the engine uses: Ed25519 for catalogue signatures, SHA-256
// for project ids (libgcrypt), and secure random bytes from the system.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "base/error.h"

namespace dravik::platform {

inline constexpr size_t ed25519KeySize = 32;
inline constexpr size_t ed25519SignatureSize = 64;

// Plain Ed25519 (no context, no pre-hashing) over exactly `message`. A key that
// is not 32 bytes, a signature that is not 64 bytes or whose scalar is not
// below the group order, or any other defect gives false.
bool ed25519Verify(std::string_view publicKey, std::string_view message,
                   std::string_view signature);

// The public key of a 32-byte private seed.
Result<std::string> ed25519PublicKey(std::string_view seed);
// The 64-byte signature of `message` under a 32-byte private seed.
Result<std::string> ed25519Sign(std::string_view seed, std::string_view message);

std::array<unsigned char, 32> sha256(std::string_view data);

// Cryptographically secure random bytes from the system's generator
// (getrandom, BCryptGenRandom); the process ends if it has none, since no safe
// key or identifier can be made without one.
void secureRandom(void* buffer, size_t size);

}  // namespace dravik::platform
